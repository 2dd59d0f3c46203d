#pragma once

// Channel values on the library's side. What crosses a method channel is an
// EncodableValue; the library works with QVariant:
//   null            <-> invalid QVariant
//   bool            <-> bool
//   int32 / int64   <-> int / qlonglong
//   double          <-> double
//   text            <-> QString
//   byte list       <-> QByteArray
//   int/double list <-> QVariantList of numbers
//   list            <-> QVariantList
//   map             <-> QVariantMap (only text keys; other keys are dropped)

#include "engine/encodable_value.h"

#include <QVariant>

namespace ChannelValue {

QVariant toVariant(const vrel::engine::EncodableValue &value);
vrel::engine::EncodableValue fromVariant(const QVariant &value);

} // namespace ChannelValue
