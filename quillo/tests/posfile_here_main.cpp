// Test-only entry point: quillo-post with the persistent position file in the working directory
// instead of the installed data directory, so transcript cases can create and examine one.
#include "board.h"
#include "startup.h"
#include "ttable.h"

int main(int argc, char** argv)
{
    quillo::variant = quillo::VARIANT_POST;
    quillo::position_file_path = "quillo.hash";
    return quillo::quillo_main(argc, argv);
}
