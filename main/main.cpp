#include "main/app_delegate.h"

#include <memory>

int main(int argc, char** argv)
{
    // The one delegate lives as long as the process.
    const auto delegate = std::make_shared<zarvel::AppDelegate>();
    return zarvel::platform::runApplication(argc, argv, *delegate);
}
