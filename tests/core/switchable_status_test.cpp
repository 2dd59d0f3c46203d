/*
 * Checks isSwitchableStatus against a table: 0 and the HTTP codes 403, 404, 451, 502, 503 and 504
 * must switch, while success, redirect, other client and server errors, negative values and the
 * service code 4003 must not.
 */
#include "core/switchable_status.h"

#include <gtest/gtest.h>

namespace {

TEST(SwitchableStatus, OnlyTheBlockedOrUnreachableStatusesSwitch)
{
    struct Case {
        qint64 status;
        bool switchable;
    };
    const Case cases[] = {
        {0, true},    {403, true},  {404, true},  {451, true},    {502, true},   {503, true},
        {504, true},  {200, false}, {204, false}, {301, false},   {400, false},  {401, false},
        {402, false}, {405, false}, {429, false}, {450, false},   {452, false},  {500, false},
        {501, false}, {505, false}, {-1, false},  {-1001, false}, {4003, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isSwitchableStatus(c.status), c.switchable) << c.status;
}

} // namespace
