#include "routes/app_routes.h"

#include "routes/navigator.h"

void AppRoutes::install(Navigator &navigator)
{
    // Routes are added in the table's order as their screens arrive.
    Q_UNUSED(navigator);
}
