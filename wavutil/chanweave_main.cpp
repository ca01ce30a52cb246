#include "wavutil/chanweave.h"

int main(int argc, char** argv) { return chanweave::run(argc, argv); }
