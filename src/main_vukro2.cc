/*
 * Starts ProgramMain with kOs2Variant and returns its result as exit status.
 */
#include "run/run.h"

int main(int argc, char** argv) { return vukro::ProgramMain(vukro::kOs2Variant, argc, argv); }
