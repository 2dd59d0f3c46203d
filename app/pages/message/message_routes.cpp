/*
 * Builds the message routes. messageCenterRoute and messageDetailRoute pair a controller type with
 * its QML page through controllerRoute. feedbackDetailRoute has no controller; its page gets the
 * fixed sample map as its "data" property.
 */
#include "pages/message/message_routes.h"

#include "pages/message/message_center_controller.h"
#include "pages/message/message_detail_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition messageCenterRoute()
{
    return controllerRoute<MessageCenterController>(RouteNames::messageCenter,
                                                    QStringLiteral("qrc:/Vrel/pages/message/MessageCenterPage.qml"));
}

RouteDefinition messageDetailRoute()
{
    return controllerRoute<MessageDetailController>(RouteNames::messageDetail,
                                                    QStringLiteral("qrc:/Vrel/pages/message/MessageDetailPage.qml"));
}

QVariantMap feedbackDetailSample()
{
    // One problem type repeated three times fills the tag row.
    const QString type = QStringLiteral("加速相关");
    return {
        {QStringLiteral("title"), QStringLiteral("我的反馈")},
        {QStringLiteral("date"), QStringLiteral("2025年05月01日 10:00")},
        {QStringLiteral("problem_types"), QStringList{type, type, type}},
        {QStringLiteral("description_content"), QStringLiteral("描述").repeated(19)},
        {QStringLiteral("contact"), QStringLiteral("138000000000")},
        {QStringLiteral("images"), QStringList{QStringLiteral("placeholder"), QStringLiteral("placeholder")}},
        {QStringLiteral("reply_date"), QStringLiteral("2025年05月02日 24:00")},
        {QStringLiteral("reply_content"), QStringLiteral("描述").repeated(19)},
    };
}

RouteDefinition feedbackDetailRoute()
{
    RouteDefinition route;
    route.name = RouteNames::feedbackDetail;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/message/FeedbackDetailPage.qml"));
    // The context is ignored, so every push gets a freshly built, identical sample.
    route.pageProperties = [](const RouteContext &) {
        return QVariantMap{{QStringLiteral("data"), feedbackDetailSample()}};
    };
    return route;
}
