// Program entry: hands the command line to the start-up sequence.
#include "app/Tunelog.h"

int main(int argc, char** argv)
{
    return tunelog::TunelogMain(argc, argv);
}
