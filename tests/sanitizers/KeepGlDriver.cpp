// Linked into the executables of a sanitizer build that draw. The software OpenGL driver is loaded here and never
// unloaded, so that the leak check tells what lies in it by its name, where an unloaded one leaves only
// "<unknown module>" behind.
#include <dlfcn.h>

namespace {

[[maybe_unused]] void* const driver = dlopen(NQ_GL_DRIVER, RTLD_NOW | RTLD_NODELETE);

} // namespace
