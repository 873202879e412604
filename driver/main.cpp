#include "driver/conversion.h"

int main(int argc, char** argv)
{
    run_conversion(argc, argv);
}
