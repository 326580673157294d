// Halvane's entry point: builds the application and runs it.
#include "app/application.h"

int main(int argc, char *argv[])
{
    halvane::Application application(argc, argv);
    return application.run();
}
