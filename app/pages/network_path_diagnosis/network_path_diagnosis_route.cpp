/*
 * Maps RouteNames::networkPathDiagnosis to the diagnosis page's QML file through controllerRoute,
 * with NetworkPathDiagnosisController as the page's controller type.
 */
#include "pages/network_path_diagnosis/network_path_diagnosis_route.h"

#include "pages/network_path_diagnosis/network_path_diagnosis_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition networkPathDiagnosisRoute()
{
    return controllerRoute<NetworkPathDiagnosisController>(
        RouteNames::networkPathDiagnosis,
        QStringLiteral("qrc:/Vrel/pages/network_path_diagnosis/NetworkPathDiagnosisPage.qml"));
}
