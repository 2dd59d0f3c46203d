#include "pages/membership/membership_route.h"

#include "pages/membership/membership_controller.h"
#include "routes/route_names.h"
#include "routes/shared_controller_route.h"

RouteDefinition membershipRoute()
{
    // The tab shell's registration, when there is one, serves the pushed page.
    return sharedControllerRoute<MembershipController>(
        RouteNames::membership, QStringLiteral("qrc:/Vrel/pages/membership/MemberShipPageNew.qml"),
        [](MembershipController &controller, const QVariant &arguments, std::function<void()> release) {
            // Made by the tab shell's registration, which knows nothing of
            // this visit: it serves the pushed page from here on, with no
            // source.
            if (!controller.isJump())
                controller.applyJumpArguments(arguments);
            controller.setReleaseWithPage(std::move(release));
        });
}
