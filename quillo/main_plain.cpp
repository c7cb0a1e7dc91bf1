// Entry point of quillo: the build that echoes accepted moves, presets 40 moves in 5 minutes and
// promotes to a queen only.
#include "board.h"
#include "startup.h"

int main(int argc, char** argv)
{
    quillo::variant = quillo::VARIANT_PLAIN;
    return quillo::quillo_main(argc, argv);
}
