// kestine: the V.92 line console.
#include "app.h"

CConsoleApp theApp;

int main(int argc, char **argv) { return AfxWinMain(argc, argv); }
