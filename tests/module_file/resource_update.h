#pragma once
// Replacing one resource of a module file through the Windows resource-update API, as resource
// editors do when a panel builder re-skins a gauge.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Replaces the resource of this numeric type, identifier and language in the file at `path`
// with `data`, in place; "" when the update was written, else the call that failed and its
// error code.
inline std::string update_resource(const std::string& path, uint16_t type, uint16_t id, uint16_t language,
                                   const std::vector<uint8_t>& data) {
  HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
  if (update == nullptr)
    return "BeginUpdateResourceA(" + path + ") failed with error " + std::to_string(GetLastError());
  if (!UpdateResourceA(update, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(id), language,
                       const_cast<uint8_t*>(data.data()), static_cast<DWORD>(data.size()))) {
    const DWORD error = GetLastError();
    EndUpdateResourceA(update, TRUE);  // discards the update
    return "UpdateResourceA failed with error " + std::to_string(error);
  }
  if (!EndUpdateResourceA(update, FALSE))
    return "EndUpdateResourceA failed with error " + std::to_string(GetLastError());
  return "";
}
