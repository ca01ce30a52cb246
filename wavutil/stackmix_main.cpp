#include "wavutil/stackmix.h"

int main(int argc, char** argv) { return stackmix::run(argc, argv); }
