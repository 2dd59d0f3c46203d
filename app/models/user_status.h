#pragma once

// UserStatus: the three kinds of user, in this order. Never stored or sent.

enum class UserStatus { tourist, nonMember, member };
