#include "pages/network_path_diagnosis/network_path_diagnosis_route.h"

#include "pages/network_path_diagnosis/network_path_diagnosis_controller.h"
#include "routes/controller_route.h"

RouteDefinition networkPathDiagnosisRoute()
{
    return controllerRoute<NetworkPathDiagnosisController>(
        NetworkPathDiagnosisController::kRoute,
        QStringLiteral("qrc:/Vrel/pages/network_path_diagnosis/NetworkPathDiagnosisPage.qml"));
}
