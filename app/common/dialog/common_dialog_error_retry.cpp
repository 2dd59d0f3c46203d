/*
 * Keeps prompt counts per flag in a function-local static map shared by every showRetry
 * instantiation. Resetting erases the flag, a lookup gives 0 for an absent flag, the private
 * setter overwrites the count, and the contact dialog is passed on to the catalogue.
 */
#include "common/dialog/common_dialog_error_retry.h"

#include <map>

namespace {

std::map<QString, int> &retryCountMap()
{
    static std::map<QString, int> map;
    return map;
}

} // namespace

void CommonDialogErrorRetry::resetRetryCount(const QString &flag)
{
    if (!flag.isEmpty())
        retryCountMap().erase(flag);
}

int CommonDialogErrorRetry::retryCount(const QString &flag)
{
    const auto it = retryCountMap().find(flag);
    return it == retryCountMap().end() ? 0 : it->second;
}

void CommonDialogErrorRetry::_setRetryCount(const QString &flag, int count)
{
    retryCountMap()[flag] = count;
}

QCoro::Task<> CommonDialogErrorRetry::showErrorContactDialog(QString title)
{
    co_await CommonDialogCatalogue::showErrorContactDialog(title);
}
