#pragma once

// PaymentScreen: what a payment shows while it runs, as the payment service
// asks for it; the screens decide how (the QR dialog, the loading overlay,
// a toast). One payment code shows at a time.
//  - showCode(code, closed): shows the code to scan (or the provider's page
//    in a small embedded view); `closed` runs once when that dialog closes,
//    whoever closed it;
//  - closeCode(): closes that dialog when it is still open (and no other);
//  - showLoading(), dismissLoading(): the full-window loading overlay;
//  - showBottomToast(text): a short text at the bottom of the window.

#include <QString>

#include <functional>

struct PaymentCode {
    QString title;
    QString subtitle;
    QString address;
    // The address is a page to show in an embedded view, not a code to draw.
    bool webPage = false;
};

class PaymentScreen {
public:
    virtual ~PaymentScreen() = default;
    virtual void showCode(PaymentCode code, std::function<void()> closed) = 0;
    virtual void closeCode() = 0;
    virtual void showLoading() = 0;
    virtual void dismissLoading() = 0;
    virtual void showBottomToast(const QString &text) = 0;
};
