// Points the desktop's proxy at 127.0.0.1:<port> through the KDE backend with
// a marker file, as a boost does, says "applied" and waits to be killed.
// Arguments: marker path, port.
#include "platform/linux/system_proxy_kde.h"
#include "proxy_plugin/system_proxy_session.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    auto backend = vrel::platform::CreateKdeSystemProxy();
    proxy_plugin::SystemProxySession session(*backend, argv[1]);
    vrel::platform::SystemProxyResult applied = session.apply("127.0.0.1", std::stoi(argv[2]));
    if (!applied.ok) {
        std::cerr << applied.error << std::endl;
        return 1;
    }
    std::cout << "applied" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
