#pragma once

// OwnerKetraInterceptor: the slot of the request recorder that the developer
// tools attach to every client (after the envelope stage). It records nothing
// yet and passes every request, answer and failure on unchanged.

#include "network/http_client.h"

class OwnerKetraInterceptor : public Interceptor {};
