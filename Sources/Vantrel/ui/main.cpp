// vantrel: the search window.

#include "VantrelApp.h"

int main(int argc, char **argv)
{
    VantrelApp app(argc, argv);
    return app.run();
}
