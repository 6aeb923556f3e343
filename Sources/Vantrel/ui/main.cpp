// vantrel: the search window.
//
//   vantrel [--show | --toggle | --quit | --hidden]
//
// One instance runs per user: a later launch hands its command to it and
// exits at once (a plain launch means --show). See SingleInstance.h.

#include "shell/SingleInstance.h"
#include "ui/VantrelApp.h"

int main(int argc, char **argv)
{
    const SingleInstance::Command command = SingleInstance::commandFromArguments(argc, argv);
    if (SingleInstance::handOff(SingleInstance::socketPath(), command))
        return 0;
    // Nothing runs: there is nothing to quit; any other command starts the
    // program.
    if (command == SingleInstance::Command::quit)
        return 0;

    VantrelApp app(argc, argv);
    return app.run(command == SingleInstance::Command::hidden);
}
