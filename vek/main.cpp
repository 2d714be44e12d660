/*
 * Starts vek: the shared command-line handler sees the arguments first, and the MFC message loop
 * runs only if the handler leaves them.
 */
#include "app.h"
#include "command_line.h"

CHoldCallApp theApp;

int main(int argc, char **argv)
{
    const int answered = v92::HandleCommandLine(argc, argv, "vek",
        "The hold-call assistant of a V.92 modem: while the computer is online through the modem it "
        "waits in the notification area; when a second call arrives on the telephone line it pops up "
        "with the caller and rings, and lets you accept the call (the data call waits on hold while "
        "you talk), reject it, disconnect, resume the data call or make an outgoing call.");
    // A negative value means the handler did not answer, so AfxWinMain runs.
    return answered >= 0 ? answered : AfxWinMain(argc, argv);
}
