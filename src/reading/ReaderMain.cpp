// The reading server as a program of its own, for the programs that do not serve reads themselves: the tests, the
// benchmarks and the fuzz targets.

#include "reading/ReadingServer.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    return nqi::reading::runReadingServer();
}
