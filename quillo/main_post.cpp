// Entry point of quillo-post: the build that posts thinking lines and offers all four promotions.
#include "board.h"
#include "startup.h"

int main(int argc, char** argv)
{
    quillo::variant = quillo::VARIANT_POST;
    return quillo::quillo_main(argc, argv);
}
