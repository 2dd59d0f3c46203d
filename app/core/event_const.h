/*
 * Defines the fixed catalogue of usage-event keys with their Chinese descriptions as shared
 * constants, plus the integer codes and texts of the reasons a boost is refused. Each EventPair
 * holds the key first and the description second, so reporters use a named constant instead of
 * spelling a key by hand. Members are declared in ascending key order, the order the comment on
 * all() describes. Several member names differ from their keys, so search by key when matching
 * uploaded data.
 */
#pragma once

// EventConst: every usage event the library reports, as a Pair of its key
// (the uploaded event name) and its description. EventAccelerateFieldReason:
// the reasons why a boost is refused, sent as {"error_code", "error_description"}
// of accelerate_fail_not_qualified.

#include "core/pair.h"

#include <QString>

#include <vector>

using EventPair = Pair<QString, QString>;

// Every member is static inline const, so each file that includes this header shares one object
// per event and needs no separate definition. A new event goes in at its key's sorted position.
struct EventConst {
    // The boost button press; accelerateSuccess, accelerateFailConnection and
    // accelerateFailNotQualified name the outcomes.
    static inline const EventPair accelerateClick{QStringLiteral("accelerate_click"), QStringLiteral("点击加速按钮")};
    // The home-page rating dialog for a boost: this key is the user's choice, and
    // accelerateCommentView is its display.
    static inline const EventPair accelerateCommentAction{QStringLiteral("accelerate_comment_action"),
                                                          QStringLiteral("首页加速评价弹窗选择")};
    static inline const EventPair accelerateCommentView{QStringLiteral("accelerate_comment_view"),
                                                        QStringLiteral("首页加速评价弹窗展示")};
    // Described as qualified for a boost but the VPN connection failed, with the cause reported;
    // it differs from the not-qualified event below.
    static inline const EventPair accelerateFailConnection{QStringLiteral("accelerate_fail_connection"),
                                                           QStringLiteral("有加速资格，但VPN连接失败原因上报")};
    static inline const EventPair accelerateFailNotQualified{QStringLiteral("accelerate_fail_not_qualified"),
                                                             QStringLiteral("因无加速资格，导致加速失败原因上报")};
    static inline const EventPair accelerateStop{QStringLiteral("accelerate_stop"), QStringLiteral("停止加速")};
    // The description says the VPN connected, not that the button was pressed.
    static inline const EventPair accelerateSuccess{QStringLiteral("accelerate_success"),
                                                    QStringLiteral("VPN 连接成功")};
    // The choice in the account-deletion dialog; accountDeleteStart marks that a deletion was
    // requested.
    static inline const EventPair accountDeleteClick{QStringLiteral("account_delete_click"),
                                                     QStringLiteral("删除账号弹窗点击")};
    static inline const EventPair accountDeleteStart{QStringLiteral("account_delete_start"),
                                                     QStringLiteral("发起删除账号")};
    // advent is the near-expiry popup (action and display), while expiredPopup* cover the popup
    // after expiry.
    static inline const EventPair adventPopupClick{QStringLiteral("advent_popup_click"),
                                                   QStringLiteral("临期弹窗操作")};
    static inline const EventPair adventPopupDisplay{QStringLiteral("advent_popup_display"),
                                                     QStringLiteral("临期弹窗展示")};
    // The choice in the Android dialog that explains VPN authorization; the iOS counterpart comes
    // later in key order.
    static inline const EventPair androidVpnAuthorizationClick{QStringLiteral("android_vpn_authorization_click"),
                                                               QStringLiteral("安卓vpn授权说明弹窗选择")};
    // The member name is reversed from the key app_first_launch, which is why it sorts before
    // app_launch.
    static inline const EventPair firstAppLaunch{QStringLiteral("app_first_launch"), QStringLiteral("app首次启动")};
    static inline const EventPair appLaunch{QStringLiteral("app_launch"), QStringLiteral("app启动")};
    // Home-page banner tap and display.
    static inline const EventPair bannerClick{QStringLiteral("banner_click"), QStringLiteral("首页banner点击")};
    static inline const EventPair bannerView{QStringLiteral("banner_view"), QStringLiteral("首页banner展示")};
    // The button choice in the dialog shown when VPN authorization was not granted.
    static inline const EventPair cancelVpnAuthorizationClick{QStringLiteral("cancel_vpn_authorization_click"),
                                                              QStringLiteral("未同意授权弹窗按钮选择")};
    // The "cannot receive the code" link, which is separate from captchaClick, the request for a
    // code.
    static inline const EventPair cannotReceiveCaptchaClick{QStringLiteral("cannot_receive_captcha_click"),
                                                            QStringLiteral("收不到验证码点击")};
    static inline const EventPair captchaClick{QStringLiteral("captcha_click"), QStringLiteral("获取验证码点击")};
    static inline const EventPair expiredPopupClick{QStringLiteral("expired_popup_click"),
                                                    QStringLiteral("过期弹窗操作")};
    static inline const EventPair expiredPopupDisplay{QStringLiteral("expired_popup_display"),
                                                      QStringLiteral("过期弹窗展示")};
    // Tapping the feedback entry; feedbackFail is a failed upload of the feedback.
    static inline const EventPair feedbackClick{QStringLiteral("feedback_click"), QStringLiteral("意见反馈入口点击")};
    static inline const EventPair feedbackFail{QStringLiteral("feedback_fail"), QStringLiteral("意见反馈上报失败")};
    // five_star is the positive-review dialog, with its action and its display.
    static inline const EventPair fiveStarPopupClick{QStringLiteral("five_star_popup_click"),
                                                     QStringLiteral("好评弹窗操作")};
    static inline const EventPair fiveStarPopupView{QStringLiteral("five_star_popup_view"),
                                                    QStringLiteral("好评弹窗展示")};
    // The dialog for claiming a gifted membership: the choice and the display.
    static inline const EventPair giftClaimPopupClick{QStringLiteral("gift_claim_popup_click"),
                                                      QStringLiteral("会员赠送领取弹窗选择")};
    static inline const EventPair giftClaimPopupView{QStringLiteral("gift_claim_popup_view"),
                                                     QStringLiteral("会员赠送领取弹窗展示")};
    // The onboarding pages were completed.
    static inline const EventPair guideComplete{QStringLiteral("guide_complete"), QStringLiteral("引导页完成")};
    // The help_* events come from the help and customer-service page: the feedback tap, the choice
    // in the service dialog and the service button.
    static inline const EventPair helpFeedbackClick{QStringLiteral("help_feedback_click"),
                                                    QStringLiteral("帮助与客服-意见反馈点击")};
    static inline const EventPair helpServiceAction{QStringLiteral("help_service_action"),
                                                    QStringLiteral("帮助与客服-客服弹窗选择")};
    static inline const EventPair helpServiceClick{QStringLiteral("help_service_click"),
                                                   QStringLiteral("帮助与客服-客服按钮点击")};
    // Its description is the viewing duration of the help page, not a single view.
    static inline const EventPair helpView{QStringLiteral("help_view"), QStringLiteral("帮助与客服页浏览时长")};
    // The message entry at the top right of the home page.
    static inline const EventPair homeMsgEntryClick{QStringLiteral("home_msg_entry_click"),
                                                    QStringLiteral("首页右上角消息入口点击")};
    // The help-and-service web button on the home page.
    static inline const EventPair homepageHelpClick{QStringLiteral("homepage_help_click"),
                                                    QStringLiteral("首页帮助与客服h5按钮点击")};
    static inline const EventPair homepageInit{QStringLiteral("homepage_init"), QStringLiteral("首页初始化完成")};
    // The key ends in _fail while the member ends in Failed.
    static inline const EventPair homepageInitFailed{QStringLiteral("homepage_init_fail"),
                                                     QStringLiteral("首页初始化失败")};
    // The member name starts with the verb while the key is homepage_view; viewLoginPage and
    // viewVipPage follow the same pattern.
    static inline const EventPair viewHomePage{QStringLiteral("homepage_view"), QStringLiteral("首页浏览")};
    // The only key with capital letters; in byte order it still sorts between homepage_view and
    // login_fail.
    static inline const EventPair iOSVpnAuthorizationClick{QStringLiteral("iOS_vpn_authorization_click"),
                                                           QStringLiteral("iOS vpn授权说明弹窗选择")};
    static inline const EventPair loginFail{QStringLiteral("login_fail"), QStringLiteral("登录失败")};
    // The choice on the intermediate login page.
    static inline const EventPair loginPageClick{QStringLiteral("login_page_click"), QStringLiteral("登录中间页选择")};
    static inline const EventPair viewLoginPage{QStringLiteral("login_page_view"), QStringLiteral("登录页浏览")};
    static inline const EventPair loginSuccess{QStringLiteral("login_success"), QStringLiteral("登录成功")};
    // The logout confirmation dialog: the action and its display.
    static inline const EventPair logoutPopupClick{QStringLiteral("logout_popup_click"),
                                                   QStringLiteral("退出登录确认弹窗操作")};
    static inline const EventPair logoutPopupView{QStringLiteral("logout_popup_view"),
                                                  QStringLiteral("退出登录确认弹窗展示")};
    // The mine_* events belong to the "mine" page; mineNetworkClick's description names the
    // network-check button on the settings page.
    static inline const EventPair mineHelpClick{QStringLiteral("mine_help_click"),
                                                QStringLiteral("我的页帮助与客服按钮点击")};
    static inline const EventPair mineMsgEntryClick{QStringLiteral("mine_msg_entry_click"),
                                                    QStringLiteral("我的页消息中心入口点击")};
    static inline const EventPair mineNetworkClick{QStringLiteral("mine_network_click"),
                                                   QStringLiteral("设置页网络检测按钮点击")};
    // The recommend-to-friend button; recommendAction is the choice in the bottom sheet it opens.
    static inline const EventPair mineRecommendClick{QStringLiteral("mine_recommend_click"),
                                                     QStringLiteral("我的页推荐给朋友按钮点击")};
    // The redemption-code entry; redemptionFail is a failed redemption.
    static inline const EventPair mineRedemptionClick{QStringLiteral("mine_redemption_click"),
                                                      QStringLiteral("我的页兑换码点击")};
    // The entries for requesting a refund and for viewing refund history.
    static inline const EventPair mineRefundEntryClick{QStringLiteral("mine_refund_entry_click"),
                                                       QStringLiteral("我的页退款申请入口点击")};
    static inline const EventPair mineRefundHistoryClick{QStringLiteral("mine_refund_history_click"),
                                                         QStringLiteral("我的页退款记录入口点击")};
    // modeAction is the choice in the mode-switch dialog; modeClick is the mode entry on the home
    // page.
    static inline const EventPair modeAction{QStringLiteral("mode_action"), QStringLiteral("首页模式切换弹窗选择")};
    static inline const EventPair modeClick{QStringLiteral("mode_click"), QStringLiteral("首页加速模式入口点击")};
    // The message-centre events: the delete button, a list item, mark all read, a left swipe on a
    // card, and switching tabs.
    static inline const EventPair msgCenterDeleteClick{QStringLiteral("msg_center_delete_click"),
                                                       QStringLiteral("消息删除按钮点击")};
    static inline const EventPair msgCenterItemClick{QStringLiteral("msg_center_item_click"),
                                                     QStringLiteral("消息列表项点击")};
    static inline const EventPair msgCenterReadAllClick{QStringLiteral("msg_center_read_all_click"),
                                                        QStringLiteral("全部已读按钮点击")};
    static inline const EventPair msgCenterSwipeAction{QStringLiteral("msg_center_swipe_action"),
                                                       QStringLiteral("消息卡片左滑操作")};
    static inline const EventPair msgCenterTabClick{QStringLiteral("msg_center_tab_click"),
                                                    QStringLiteral("消息Tab切换点击")};
    // On the message detail page: contacting online support and the page being shown.
    static inline const EventPair msgDetailContactCsClick{QStringLiteral("msg_detail_contact_cs_click"),
                                                          QStringLiteral("详情页联系在线客服点击")};
    static inline const EventPair msgDetailPageView{QStringLiteral("msg_detail_page_view"),
                                                    QStringLiteral("消息详情页展示")};
    // The multi_device_* events cover the exit dialog (its action and its failure), the
    // device-limit dialog and the logout dialog.
    static inline const EventPair multiDeviceExitPopupClick{QStringLiteral("multi_device_exit_popup_click"),
                                                            QStringLiteral("多设备退出弹窗操作")};
    static inline const EventPair multiDeviceExitPopupFail{QStringLiteral("multi_device_exit_popup_fail"),
                                                           QStringLiteral("多设备退出弹窗失败操作")};
    static inline const EventPair multiDeviceLimitPopupClick{QStringLiteral("multi_device_limit_popup_click"),
                                                             QStringLiteral("多设备上限提示弹窗操作")};
    static inline const EventPair multiDeviceLimitPopupView{QStringLiteral("multi_device_limit_popup_view"),
                                                            QStringLiteral("多设备上限提示弹窗展示")};
    static inline const EventPair multiDeviceLogoutPopupClick{QStringLiteral("multi_device_logout_popup_click"),
                                                              QStringLiteral("登出弹窗操作")};
    static inline const EventPair multiDeviceLogoutPopupView{QStringLiteral("multi_device_logout_popup_view"),
                                                             QStringLiteral("登出弹窗展示")};
    // A network-check result is reported.
    static inline const EventPair networkDetectionResult{QStringLiteral("network_detection_result"),
                                                         QStringLiteral("网络检测结果上报")};
    // The dialog shown when no membership time is left: the choice and the display.
    static inline const EventPair noTimePopupClick{QStringLiteral("no_time_popup_click"),
                                                   QStringLiteral("无会员时长弹窗选择")};
    static inline const EventPair noTimePopupView{QStringLiteral("no_time_popup_view"),
                                                  QStringLiteral("无会员时长弹窗展示")};
    static inline const EventPair policyAction{QStringLiteral("policy_action"), QStringLiteral("协议弹窗点击")};
    // The retention dialog that follows the agreement dialog.
    static inline const EventPair policyRetentionAction{QStringLiteral("policy_retention_action"),
                                                        QStringLiteral("协议挽留弹窗点击")};
    // The popup_* events refer to dialogs configured on the back end.
    static inline const EventPair popupClick{QStringLiteral("popup_click"), QStringLiteral("后台配置弹窗选择")};
    static inline const EventPair popupView{QStringLiteral("popup_view"), QStringLiteral("后台配置弹窗展示")};
    static inline const EventPair recommendAction{QStringLiteral("recommend_action"),
                                                  QStringLiteral("推荐给好友底部弹窗选择")};
    static inline const EventPair redemptionFail{QStringLiteral("redemption_fail"), QStringLiteral("兑换码兑换失败")};
    // The three refund_* keys name where a refund request starts: the result page, the request
    // page's submit button and the history page.
    static inline const EventPair refundApplyNewClick{QStringLiteral("refund_apply_new_click"),
                                                      QStringLiteral("退款结果页发起新的退款申请按钮点击")};
    static inline const EventPair refundApplySubmitClick{QStringLiteral("refund_apply_submit_click"),
                                                         QStringLiteral("退款申请页提交申请按钮点击")};
    static inline const EventPair refundHistoryApplyClick{QStringLiteral("refund_history_apply_click"),
                                                          QStringLiteral("退款记录页发起退款申请按钮点击")};
    // A diagnosis that the service domain is unavailable.
    static inline const EventPair serviceDomainDiagnosisFailed{QStringLiteral("service_domain_diagnosis_failed"),
                                                               QStringLiteral("服务域名不可用诊断")};
    // The version-update button on the settings page.
    static inline const EventPair settingVersionClick{QStringLiteral("setting_version_click"),
                                                      QStringLiteral("设置页版本更新按钮点击")};
    static inline const EventPair vipLoadFail{QStringLiteral("vip_load_fail"), QStringLiteral("会员页加载失败")};
    static inline const EventPair viewVipPage{QStringLiteral("vip_page_view"), QStringLiteral("会员页浏览")};
    // vipPayClick is the pay button and vipSkuChoose picks a SKU and starts payment; vipSkuClick
    // only taps a SKU. The sold and unsold keys record whether the subscription payment succeeded.
    static inline const EventPair vipPayClick{QStringLiteral("vip_pay_click"), QStringLiteral("点击支付按钮")};
    static inline const EventPair vipSkuChoose{QStringLiteral("vip_sku_choose"), QStringLiteral("选择sku并唤起支付")};
    static inline const EventPair vipSkuClick{QStringLiteral("vip_sku_click"), QStringLiteral("点击sku")};
    static inline const EventPair vipSkuSold{QStringLiteral("vip_sku_sold"), QStringLiteral("支付订阅成功")};
    static inline const EventPair vipSkuUnsold{QStringLiteral("vip_sku_unsold"), QStringLiteral("支付订阅未成功")};

    // All of the above, in key order.
    static const std::vector<EventPair> &all();
};

// The codes are not consecutive: 1003 and 1005 do not appear. Each Pair holds the code first and
// the text second.
struct EventAccelerateFieldReason {
    static inline const Pair<int, QString> noAgreed{1001, QStringLiteral("未同意隐私政策")};
    static inline const Pair<int, QString> blocked{1002, QStringLiteral("被封禁")};
    static inline const Pair<int, QString> noFreeTrialOrVip{1004, QStringLiteral("无免费时长或vip")};
    static inline const Pair<int, QString> noVpnPermission{1006, QStringLiteral("未给予vpn权限")};
    // One code covers both having no network and another VPN already being connected.
    static inline const Pair<int, QString> noNetwork{1007, QStringLiteral("无网络或已连接其他 VPN")};
};
