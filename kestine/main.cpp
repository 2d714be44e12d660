// kestine: the V.92 line console.
#include "app.h"
#include "command_line.h"

CConsoleApp theApp;

int main(int argc, char **argv)
{
    const int answered = v92::HandleCommandLine(argc, argv, "kestine",
        "The V.92 line console: the local and remote modems' line figures once a second, and the "
        "quick-connect view with the connection state, a connect timer, the clearing of the stored "
        "quick-connect profile and the line's spectrum against that profile.");
    // A non-negative result means the command line was already answered and becomes the exit code;
    // a negative one goes on to AfxWinMain, which runs the windowed console.
    return answered >= 0 ? answered : AfxWinMain(argc, argv);
}
