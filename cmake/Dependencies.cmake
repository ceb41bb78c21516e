# Libraries that several folders use. One that a single folder uses is looked up there.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

pkg_check_modules(OSG REQUIRED IMPORTED_TARGET openscenegraph>=3.6)

set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
