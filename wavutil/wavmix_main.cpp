#include "wavutil/wavmix.h"

int main(int argc, char** argv) { return wavmix::run(argc, argv); }
