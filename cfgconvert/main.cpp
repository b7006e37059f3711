#include "cfgconvert/convert.h"

int main(int argc, char** argv) { return cfgconvert::run(argc, argv, stdin, stdout, stderr); }
