/*
 * Defines the feedback route, which builds a FeedbackController for FeedbackPage.qml.
 */
#include "pages/feedback/feedback_routes.h"

#include "pages/feedback/feedback_controller.h"
#include "routes/controller_route.h"

RouteDefinition feedbackRoute()
{
    return controllerRoute<FeedbackController>(RouteNames::helpAndFeedback,
                                               QStringLiteral("qrc:/Vrel/pages/feedback/FeedbackPage.qml"));
}
