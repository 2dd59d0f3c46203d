/*
 * Answers true for exactly the seven listed statuses and false for every other value.
 */
#include "core/switchable_status.h"

bool isSwitchableStatus(qint64 status)
{
    switch (status) {
    case 0:
    case 403:
    case 404:
    case 451:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}
