#include "app.h"

CHoldCallApp theApp;

int main(int argc, char **argv) { return AfxWinMain(argc, argv); }
