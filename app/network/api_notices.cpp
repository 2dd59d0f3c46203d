#include "network/api_notices.h"

ApiNotices &ApiNotices::instance()
{
    static ApiNotices *notices = new ApiNotices();
    return *notices;
}
