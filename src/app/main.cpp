#include "app/RunDriver.h"

int main(int argc, char** argv) { return vandu::vanduMain(argc, argv); }
