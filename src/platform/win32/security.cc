#include "platform/win32/security.h"

#include <vector>

#include "platform/system_error.h"
#include "platform/win32/system_calls.h"

namespace vukro {
namespace {

// What lets somebody change the names in a directory, or the directory's
// own name and rights.
constexpr ACCESS_MASK kChangesNames = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                      DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL;

/// A SID held in memory of its own.
using SidBytes = std::vector<unsigned char>;

SidBytes CopySid(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return SidBytes(bytes, bytes + GetLengthSid(sid));
}

SidBytes WellKnown(WELL_KNOWN_SID_TYPE type) {
  SidBytes sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

/// The user of the process's token.
SidBytes TokenUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  SidBytes sid;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    sid = CopySid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  }
  CloseHandle(token);
  return sid;
}

/// This process's user, looked up once.
const SidBytes& ThisUser() {
  static const SidBytes user = TokenUserSid();
  return user;
}

/// The trusted accounts, looked up once.
const std::vector<SidBytes>& TrustedAccounts() {
  static const std::vector<SidBytes> accounts = {ThisUser(), WellKnown(WinBuiltinAdministratorsSid),
                                                 WellKnown(WinLocalSystemSid)};
  return accounts;
}

/// True when this run acts as an administrator: elevated, not the filtered
/// token of an administrator who did not ask for it.
bool RunsAsAdministrator() {
  static const bool administrator = [] {
    SidBytes administrators = WellKnown(WinBuiltinAdministratorsSid);
    BOOL member = FALSE;
    return !administrators.empty() &&
           CheckTokenMembership(nullptr, administrators.data(), &member) && member;
  }();
  return administrator;
}

bool SameSid(PSID sid, const SidBytes& other) {
  return !other.empty() && EqualSid(sid, const_cast<unsigned char*>(other.data()));
}

/// True when `sid` is the well-known account `type`.
bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

/// The owner and DACL of `handle`, freed when it goes.
class Security {
 public:
  explicit Security(HANDLE handle) {
    ok_ = win.getSecurityInfo(handle, SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner_,
                              nullptr, &dacl_, nullptr, &descriptor_) == ERROR_SUCCESS;
  }
  ~Security() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;

  bool ok() const { return ok_; }
  PSID owner() const { return owner_; }
  PACL dacl() const { return dacl_; }

 private:
  bool ok_ = false;
  PSID owner_ = nullptr;
  PACL dacl_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

}  // namespace

bool IsTrustedAccount(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return false;
  for (const SidBytes& trusted : TrustedAccounts()) {
    if (SameSid(sid, trusted)) return true;
  }
  return false;
}

bool OwnedByTrustedAccount(HANDLE handle) {
  const Security security(handle);
  return security.ok() && IsTrustedAccount(security.owner());
}

bool OwnedByRunningUser(HANDLE handle) {
  const Security security(handle);
  if (!security.ok() || security.owner() == nullptr || !IsValidSid(security.owner())) return false;
  if (SameSid(security.owner(), ThisUser())) return true;
  return IsWellKnown(security.owner(), WinBuiltinAdministratorsSid) && RunsAsAdministrator();
}

bool IsSharedDirectory(HANDLE handle) {
  const Security security(handle);
  if (!security.ok() || !IsTrustedAccount(security.owner())) return true;
  // No DACL at all lets everybody do everything.
  const PACL dacl = security.dacl();
  if (dacl == nullptr) return true;
  ACL_SIZE_INFORMATION size{};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return true;
  for (DWORD index = 0; index < size.AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(dacl, index, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Rules only for what is created in the directory do not apply to it.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      continue;
    }
    // Both kinds begin alike: the header, the rights, the SID.
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kChangesNames) == 0) continue;
    auto* sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart));
    // The creator's stand-ins grant nothing here; "owner rights" are the
    // owner's, who is trusted by now.
    if (IsWellKnown(sid, WinCreatorOwnerSid) || IsWellKnown(sid, WinCreatorGroupSid) ||
        IsWellKnown(sid, WinCreatorOwnerRightsSid) || IsTrustedAccount(sid)) {
      continue;
    }
    return true;
  }
  return false;
}

PrivateSecurity::PrivateSecurity(bool inheritable) {
  // One rule: this user may do anything. Without the user's SID no rule at
  // all, which lets nobody else in either (the handle that creates the file
  // keeps the access it asked for).
  const SidBytes& user = ThisUser();
  acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION);
  if (!user.empty()) {
    const DWORD inheritance = inheritable ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    AddAccessAllowedAceEx(acl, ACL_REVISION, inheritance, FILE_ALL_ACCESS,
                          const_cast<unsigned char*>(user.data()));
  }
  InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
  // Protected: nothing the directory passes on is added.
  SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, &descriptor_, FALSE};
}

std::error_code PrivateSecurity::ApplyTo(HANDLE handle) {
  // On the handle itself, not by SetSecurityInfo, which (under wine) adds
  // what the directory passes on to a protected DACL.
  if (!win.setKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, &descriptor_)) {
    return LastSystemError();
  }
  return {};
}

}  // namespace vukro
