// The Windows platform files, on real files under wine or Windows. What wine
// cannot build (links, junctions, a directory another account may write, a
// failing disk) is answered through the table of Windows calls.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>
#include <winioctl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_replace.h"
#include "platform/damage_mark.h"
#include "platform/file.h"
#include "platform/files.h"
#include "platform/io_error.h"
#include "platform/list_place.h"
#include "platform/new_file_names.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/win32/break_hold.h"
#include "platform/win32/paths.h"
#include "platform/win32/security.h"
#include "platform/win32/system_calls.h"
#include "run/failure.h"
#include "support/io_error_number.h"
#include "support/replaced_list_cases.h"

namespace vukro {
namespace {

namespace fs = std::filesystem;
using testing::ErrorNumberOf;

/// Another account, as a SID in text.
constexpr const wchar_t* kOtherAccount = L"S-1-5-21-1-2-3-1001";

/// This process's user, as a SID in text.
std::wstring ThisAccount() {
  // The user's SID is read from the process token and turned into text, so that tests can write it
  // into SDDL and compare it.
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  // Asked without a buffer, the call fails and leaves the size needed in `size`; the second call
  // then fills a buffer of just that size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  // The SID pointer leads into `buffer`, which therefore has to live until the text is made.
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
  // Copied before LocalFree, as the text is the system's allocation and is gone afterwards.
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

/// The last name of what `handle` is open on.
std::wstring BaseNameOf(HANDLE handle) {
  const std::wstring path = FinalPathOf(handle);
  // Without a backslash find_last_of gives npos, and npos + 1 wraps round to 0, so the whole path
  // counts as the name.
  return path.substr(path.find_last_of(L'\\') + 1);
}

/// What the faked calls answer, by the last name of the file or directory
/// a handle is open on. Set by each test; cleared by the fixture.
struct Fakes {
  /// Links and junctions that wine cannot make: real files or directories
  /// that the calls describe as links to `target`, belonging to `owner`.
  struct Link {
    // Relative or in full; FakeDeviceIoControl tells them apart with IsAbsolutePath and writes the
    // link data accordingly.
    std::wstring target;
    // A SID or its SDDL letters; FakeSecurityInfo makes it the owner and the one account with a
    // rule.
    std::wstring owner;
    // Also chooses the layout of the link data: a symbolic link has a flags field that a junction
    // lacks.
    ULONG tag = IO_REPARSE_TAG_SYMLINK;
  };
  // Keyed by the last name alone, so two files of the same name in different directories share one
  // entry, and the later one set holds for both.
  std::map<std::wstring, Link> links;
  /// Security descriptors in SDDL, instead of what the file system says.
  std::map<std::wstring, std::wstring> security;
  /// The list's handle, for the calls that act on it alone.
  HANDLE list = INVALID_HANDLE_VALUE;
  // Counted by a faked write, so that it can act at the first write to the list and leave the
  // later ones alone.
  int writesToList = 0;
  /// How often each directory was flushed, by its last name.
  std::map<std::wstring, int> flushes;

  // The pointer leads into `links` and holds as long as that entry is not erased or the fakes
  // reset.
  const Link* LinkOf(HANDLE handle) const {
    const auto found = links.find(BaseNameOf(handle));
    return found == links.end() ? nullptr : &found->second;
  }
};
// Global because the table of Windows calls holds plain function pointers, which carry no state of
// their own.
Fakes gFakes;

/// Makes `name` a directory that others may write.
void FakeShared(const std::wstring& name) {
  // This changes what the faked getSecurityInfo answers, not the directory itself, so the test can
  // still write there. It has an effect while a FakeFileSystem lives.
  gFakes.security[name] =
      L"O:" + ThisAccount() + L"D:(A;;FA;;;" + ThisAccount() + L")(A;;0x1301ff;;;WD)";
}

/// Makes the file `name` belong to `owner` (a SID, or its SDDL letters),
/// which lets everybody read and write it.
void FakeOwner(const std::wstring& name, const std::wstring& owner) {
  // As everybody gets full access here, the owner is what sets such a file apart. The entry goes
  // by the last name, in whatever directory the file lies.
  gFakes.security[name] = L"O:" + owner + L"D:(A;;FA;;;WD)";
}

/// True when the rules of the open `handle` let nobody but this user at
/// it: no rule for anybody else, nothing passed on from the directory. The
/// system may be named too, as wine names it in the rules of every file.
bool OnlyThisUserMayOpen(HANDLE handle) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Asked of Windows directly and not through the table of calls, so a test with fakes in force
  // still sees the rules the file really has. `dacl` leads into `descriptor`, so the one LocalFree
  // at the end covers both.
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    ADD_FAILURE() << "the rules cannot be read: " << GetLastError();
    return false;
  }
  PSID me = nullptr;
  ConvertStringSidToSidW(ThisAccount().c_str(), &me);
  // A null list of rules means that everybody may do everything, so it fails at once. An empty
  // list passes, as it lets nobody in.
  bool only = dacl != nullptr;
  ACL_SIZE_INFORMATION size{};
  if (only) GetAclInformation(dacl, &size, sizeof size, AclSizeInformation);
  // The loop ends at the first rule for somebody else, because `only` is part of its condition.
  for (DWORD index = 0; only && index < size.AceCount; ++index) {
    void* entry = nullptr;
    GetAce(dacl, index, &entry);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // A rule that denies access lets nobody in, so it does not count against the file.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // The SID begins in the SidStart field and runs on past the end of the structure, hence the
    // address rather than the value.
    auto* sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart));
    only = EqualSid(sid, me) || IsWellKnownSid(sid, WinLocalSystemSid);
  }
  LocalFree(me);
  LocalFree(descriptor);
  return only;
}

// The real call runs first and its answer is amended, so a faked link still has to be an existing
// file. Kinds of information other than the attribute tag pass through unchanged: size, times and
// identity are those of the real file.
BOOL WINAPI FakeInformationEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, void* data,
                              DWORD size) {
  if (!RealWin32Calls().getFileInformationEx(handle, kind, data, size)) return FALSE;
  if (kind == FileAttributeTagInfo) {
    if (const Fakes::Link* link = gFakes.LinkOf(handle)) {
      auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(data);
      // Added to the real attributes rather than put in their place, so that a directory described
      // as a junction remains a directory.
      tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      tag->ReparseTag = link->tag;
    }
  }
  return TRUE;
}

BOOL WINAPI FakeDeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out,
                                DWORD outSize, DWORD* got, OVERLAPPED* overlapped) {
  // Anything but a question for the link data of a faked link goes to the real call.
  const Fakes::Link* link = gFakes.LinkOf(handle);
  if (code != FSCTL_GET_REPARSE_POINT || link == nullptr) {
    return RealWin32Calls().deviceIoControl(handle, code, in, inSize, out, outSize, got,
                                            overlapped);
  }
  // The layout the system writes: tag, lengths, the two names' places,
  // flags for a symbolic link, then the names.
  const bool symlink = link->tag == IO_REPARSE_TAG_SYMLINK;
  const bool relative = !IsAbsolutePath(link->target);
  std::wstring target = link->target;
  if (!relative) target = L"\\??\\" + DisplayPath(LongPath(target));
  const auto bytes = static_cast<USHORT>(target.size() * sizeof(wchar_t));
  // Eight bytes of tag and lengths and eight for the places of the names make 16; a symbolic link
  // has four more for its flags.
  const std::size_t header = symlink ? 20 : 16;
  // Nothing is written when the whole does not fit. For the target "list.na" that is 20 + 14 = 34
  // bytes.
  if (header + bytes > outSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* data = static_cast<unsigned char*>(out);
  const ULONG tag = link->tag;
  // The fields are copied as bytes, so the caller's buffer needs no particular alignment.
  std::memcpy(data, &tag, 4);
  // The length leaves out the first eight bytes, which hold the tag and this length itself. For
  // "list.na" as a symbolic link it is 20 - 8 + 14 = 26.
  const USHORT lengths[2] = {static_cast<USHORT>(header - 8 + bytes), 0};
  std::memcpy(data + 4, lengths, 4);
  // Offset and length of each name, in bytes from where the names begin and not from the start of
  // the buffer. For "list.na" this reads 0, 14, 14, 0.
  const USHORT names[4] = {0, bytes, bytes, 0};  // substitute, then an empty print name
  std::memcpy(data + 8, names, 8);
  if (symlink) {
    // The flag tells the reader to resolve the target from the link's own directory.
    const ULONG flags = relative ? 1 : 0;
    std::memcpy(data + 16, &flags, 4);
  }
  std::memcpy(data + header, target.data(), bytes);
  *got = static_cast<DWORD>(header + bytes);
  return TRUE;
}

DWORD WINAPI FakeSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION which,
                              PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                              PSECURITY_DESCRIPTOR* descriptor) {
  // Answers from a descriptor built out of SDDL when the name has an entry, and otherwise passes
  // on to the real call. A faked answer fills in owner and rules and leaves `group` and `sacl` as
  // they were.
  const std::wstring name = BaseNameOf(handle);
  std::wstring sddl;
  // A link's entry comes before one in `security`, so a name with both is answered as the link.
  if (const Fakes::Link* link = gFakes.LinkOf(handle)) {
    sddl = L"O:" + link->owner + L"D:(A;;FA;;;" + link->owner + L")";
  } else if (const auto found = gFakes.security.find(name); found != gFakes.security.end()) {
    sddl = found->second;
  } else {
    return RealWin32Calls().getSecurityInfo(handle, type, which, owner, group, dacl, sacl,
                                            descriptor);
  }
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made,
                                                            nullptr)) {
    // The error is returned and not left in GetLastError, as GetSecurityInfo reports its failures
    // that way.
    return GetLastError();
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  // Owner and rules point into `made`. It is therefore handed to the caller, who frees it with
  // LocalFree as after the real call.
  if (owner != nullptr) GetSecurityDescriptorOwner(made, owner, &defaulted);
  if (dacl != nullptr) {
    GetSecurityDescriptorDacl(made, &present, dacl, &defaulted);
    // No rules at all, as Windows reads this SDDL (wine reads it as empty rules).
    if (!present || sddl.ends_with(L"NO_ACCESS_CONTROL")) *dacl = nullptr;
  }
  *descriptor = made;
  return ERROR_SUCCESS;
}

/// Answers for links and security as `gFakes` says, for as long as it lives.
class FakeFileSystem {
 public:
  // `restore_` is built before this body runs, so the override is in place before the first entry
  // of the table changes, and it ends with this object.
  FakeFileSystem() {
    win.getFileInformationEx = FakeInformationEx;
    win.deviceIoControl = FakeDeviceIoControl;
    win.getSecurityInfo = FakeSecurityInfo;
  }

 private:
  Win32CallOverride restore_;
};

// Gives each test an empty directory of its own and helpers that take UTF-8 names within it. The
// helpers are public because the case tables hold lambdas that reach them through a Win32FilesTest
// reference, where protected members would be out of reach.
class Win32FilesTest : public ::testing::Test {
 public:
  void SetUp() override {
    gFakes = Fakes();
    // The process number and the test's name keep runs that go on at the same time out of each
    // other's directory.
    dir_ = fs::temp_directory_path() /
           ("vukro-win-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same number may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Opened once the directory exists; many tests pass it on as the run's working directory.
    workDir_ = OpenDirectory("");
    // The marks of copies in place, beside the test's directory, never in
    // the user's own.
    records_ = dir_.wstring() + L"-records";
    // Removed but not made again, so a test can see whether records came into being, or create the
    // directory itself first.
    fs::remove_all(records_);
    const std::u8string records = records_.u8string();
    UseRecordDirectory(std::string(records.begin(), records.end()));
  }
  void TearDown() override {
    // Closed first, as a directory that is still open may resist removal.
    workDir_.CloseQuietly();
    gFakes = Fakes();
    // A commit that fails keeps breaks held, and such a hold would otherwise reach into the next
    // test.
    DiscardHeldBreaks();
    UseRecordDirectory({});
    std::error_code ignored;
    for (const fs::path& tree : {dir_, records_}) {
      // With an error code the iterator over a missing directory is simply at its end, so a test
      // that left no records needs no special case.
      for (const auto& entry : fs::recursive_directory_iterator(tree, ignored)) {
        // A read-only file cannot be deleted, so its attributes are reset before the tree goes.
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
      }
      fs::remove_all(tree, ignored);
    }
  }

  /// The UTF-8 path of `name` in the test's directory.
  std::string Path(const std::string& name) const {
    // The UTF-8 bytes are moved into a plain string, the type the program's functions take for
    // names.
    const std::u8string path = (dir_ / Wide(name)).u8string();
    return std::string(path.begin(), path.end());
  }
  std::wstring WidePath(const std::string& name) const { return (dir_ / Wide(name)).wstring(); }
  static fs::path Wide(const std::string& name) {
    // From a plain std::string, fs::path would read the bytes in the process's code page; as
    // char8_t they are taken for UTF-8.
    return fs::path(std::u8string(name.begin(), name.end()));
  }
  void Write(const std::string& name, const std::string& content) const {
    // Binary mode keeps "\r\n" and the sizes as written: "a b\r\n" is 5 bytes. An existing file is
    // emptied and written again, so it keeps its identity and its other names.
    std::ofstream out(dir_ / Wide(name), std::ios::binary);
    out << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / Wide(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  bool Exists(const std::string& name) const { return fs::exists(dir_ / Wide(name)); }
  void MakeDirectory(const std::string& name) const { fs::create_directories(dir_ / Wide(name)); }
  void Link(const std::string& existing, const std::string& alias) const {
    // Windows takes the new name first. A failed assertion leaves this helper alone and not the
    // test that called it, which goes on with a failure on record.
    ASSERT_TRUE(CreateHardLinkW(WidePath(alias).c_str(), WidePath(existing).c_str(), nullptr));
  }
  /// The names in the test's directory (or `sub`), sorted.
  std::set<std::string> Names(const std::string& sub = "") const {
    std::set<std::string> names;
    // Goes one level deep, so a subdirectory appears as a name and its content does not. Whatever
    // a run left behind makes the comparison with an expected set fail.
    for (const auto& entry : fs::directory_iterator(dir_ / Wide(sub))) {
      const std::u8string name = entry.path().filename().u8string();
      names.emplace(name.begin(), name.end());
    }
    return names;
  }
  /// A directory of the test as a descriptor, as the run holds its working
  /// directory.
  File OpenDirectory(const std::string& name) const {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    return File(
        AdoptHandle(CreateFileW((dir_ / Wide(name)).c_str(), FILE_LIST_DIRECTORY, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  }
  ListOpening Open(const std::string& name) const {
    // The path is in full, so the process's own current directory plays no part.
    return OpenList(kWorkingDirectory, Path(name));
  }
  /// `name` in the test's directory as the program names a kept copy: in
  /// full, without "\\?\".
  std::string Full(const std::string& name) const {
    return WideToUtf8(DisplayPath(LongPath(WidePath(name))));
  }
  /// The test's directory's own name.
  std::wstring DirectoryName() const { return dir_.filename().wstring(); }
  /// The records of marks kept now.
  std::set<std::wstring> Records() const {
    std::set<std::wstring> names;
    std::error_code missing;
    // A records directory that does not exist counts as no records.
    for (const auto& entry : fs::directory_iterator(records_, missing)) {
      names.insert(entry.path().filename().wstring());
    }
    return names;
  }

 protected:
  fs::path dir_;
  fs::path records_;
  File workDir_;
};

/// Holds `path` open as another program would: reading, sharing `share`.
class HeldOpen {
 public:
  HeldOpen(const std::wstring& path, DWORD access, DWORD share)
      : handle_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {
    // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor does
    // not allow.
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~HeldOpen() { CloseHandle(handle_); }
  // A copy would close the same handle a second time.
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

 private:
  HANDLE handle_;
};

TEST_F(Win32FilesTest, EveryPathReachesAnyLength) {
  // Windows opens names beyond 260 characters only in this form, which
  // wine, which has no such limit, cannot show by failing.
  const std::wstring full = LongPath(WidePath("sub\\list.na"));
  EXPECT_TRUE(full.starts_with(L"\\\\?\\")) << std::string(full.begin(), full.end());
  // Four ways of naming one file, in full or from a directory handle, with slashes, ".." and ".",
  // must all come out as the same path.
  const File directory = OpenDirectory("");
  const struct {
    int dirFd;
    std::string name;
  } cases[] = {
      {kWorkingDirectory, Path("sub/list.na")},
      {kWorkingDirectory, Path("sub/x/../list.na")},
      {directory.fd(), "sub/list.na"},
      {directory.fd(), "sub\\.\\list.na"},
  };
  for (const auto& c : cases) EXPECT_TRUE(PathAt(c.dirFd, c.name) == full) << c.name;
  const std::string longName(255, 'n');
  // The directory's path ends in a backslash, since an empty name was joined to it, so the long
  // name is simply put behind it.
  EXPECT_EQ(PathAt(directory.fd(), longName), LongPath(WidePath("")) + std::wstring(255, L'n'));
  // A device name leads to the device and is not looked for in the working directory.
  EXPECT_EQ(PathAt(kWorkingDirectory, "NUL"), L"\\\\.\\NUL");
}

TEST_F(Win32FilesTest, ScratchFileReadsAndWritesRecordsAtPositions) {
  File file = OpenScratchFile(kWorkingDirectory, Path("vukro.$$$").c_str(), true).file;
  ASSERT_TRUE(file.is_open());
  const std::string first(256, 'a');
  const std::string second(256, 'b');
  // The second record goes first, which leaves a gap at the start until the next line fills it.
  // The size is 256 + 256 = 512 either way.
  file.WriteAt(second.data(), second.size(), 256);
  file.WriteAt(first.data(), first.size(), 0);
  EXPECT_EQ(file.Size(), 512);
  std::string back(256, '\0');
  EXPECT_EQ(file.ReadAt(back.data(), back.size(), 256), 256u);
  EXPECT_EQ(back, second);
  // Reading past the end gives what is there, not an error.
  EXPECT_EQ(file.ReadAt(back.data(), back.size(), 384), 128u);
  EXPECT_EQ(file.ReadAt(back.data(), back.size(), 4096), 0u);
  file.Truncate();
  EXPECT_EQ(file.Size(), 0);
  file.Close();
  // Closing twice is an error with a number of its own, not something passed over in silence.
  EXPECT_EQ(ErrorNumberOf([&] { file.Close(); }), kFileNotOpen);
}

TEST_F(Win32FilesTest, LockedScratchFileKeepsOthersOutAndGoesWhileItIsOurs) {
  const std::string name = Path("vukro.$$$");
  File held = OpenScratchFile(kWorkingDirectory, name.c_str(), true).file;
  ASSERT_TRUE(held.is_open());
  const ScratchOpening second = OpenScratchFile(kWorkingDirectory, name.c_str(), true);
  EXPECT_FALSE(second.file.is_open());
  EXPECT_EQ(second.refusal, ScratchRefusal::kBusy);  // another run's
  // The code keeps the number Windows gave and still compares equal to the portable condition, so
  // callers can ask either way.
  EXPECT_EQ(second.error, std::errc::operation_would_block);
  EXPECT_EQ(second.error.value(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(OpenScratchFile(kWorkingDirectory, name.c_str(), false).file.is_open());
  // Opened as a list, the same file is refused as one that cannot be opened and not as a busy one,
  // which is kept for a list in another run's hands.
  EXPECT_EQ(Open("vukro.$$$").refusal, ListRefusal::kUnopenable);
  // The clean-up removes the name while the file is still open.
  EXPECT_EQ(RemoveIfStillLeadsTo(kWorkingDirectory, name.c_str(), held), std::error_code());
  // Windows may keep the name of a deleted file until its last handle is closed, so the name is
  // looked for after this.
  held.CloseQuietly();
  EXPECT_FALSE(Exists("vukro.$$$"));
}

TEST_F(Win32FilesTest, AnExistingScratchFileIsTakenOnlyWhenItIsAPlainFileWithOneName) {
  Write("vukro.$$2", "an earlier run's");
  // The opening is a temporary and closes at the end of the statement. Were it still open, the
  // next attempt would fail for being busy and not for the second name.
  EXPECT_TRUE(OpenScratchFile(kWorkingDirectory, Path("vukro.$$2").c_str(), false).file.is_open());
  Link("vukro.$$2", "elsewhere");
  const ScratchOpening linked =
      OpenScratchFile(kWorkingDirectory, Path("vukro.$$2").c_str(), false);
  EXPECT_FALSE(linked.file.is_open());
  EXPECT_EQ(linked.error, std::errc::permission_denied);
  EXPECT_EQ(linked.error.value(), ERROR_ACCESS_DENIED);
  MakeDirectory("vukro.$$$");
  EXPECT_FALSE(OpenScratchFile(kWorkingDirectory, Path("vukro.$$$").c_str(), true).file.is_open());
  // This is the same file as "vukro.$$2", so its content shows that neither the opening that
  // succeeded nor the one refused emptied it.
  EXPECT_EQ(Read("elsewhere"), "an earlier run's");
}

TEST_F(Win32FilesTest, ASharingViolationIsReportedAsARefusalWithItsWindowsCode) {
  const std::string name = Path("vukro.$$2");
  File mine = OpenScratchFile(kWorkingDirectory, name.c_str(), false).file;
  ASSERT_TRUE(mine.is_open());
  // Another program reads the file and lets nobody delete it.
  HeldOpen reader(WidePath("vukro.$$2"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  const std::error_code code = RemoveIfStillLeadsTo(kWorkingDirectory, name.c_str(), mine);
  EXPECT_EQ(code.value(), ERROR_SHARING_VIOLATION);
  try {
    // Takes the code through the whole way to the user: error 32 from Windows becomes the
    // program's number 5, and the report shows both.
    ThrowSystemError(code);
    FAIL() << "no error thrown";
  } catch (const IoError& error) {
    EXPECT_EQ(error.number(), kAccessDenied);
    EXPECT_EQ(error.apiCode(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(IoReportText(IoReportStyle::kOs2, error)
                    .starts_with("I/O error: status = 5  API code = 32\r\n"))
        << IoReportText(IoReportStyle::kOs2, error);
  }
  EXPECT_TRUE(Exists("vukro.$$2"));
}

TEST_F(Win32FilesTest, ScratchFileThatIsALinkIsRefused) {
  Write("elsewhere.txt", "keep me");
  // Wine says yes to making a link and makes none.
  if (!CreateSymbolicLinkW(WidePath("vukro.$$2").c_str(), WidePath("elsewhere.txt").c_str(), 0) ||
      GetFileAttributesW(WidePath("vukro.$$2").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  EXPECT_FALSE(OpenScratchFile(kWorkingDirectory, Path("vukro.$$2").c_str(), false).file.is_open());
  EXPECT_EQ(Read("elsewhere.txt"), "keep me");
}

TEST_F(Win32FilesTest, TheFilesThatHoldAListsContentLetNobodyElseIn) {
  Write("vukro.$$2", "an earlier run's");
  {
    // Checks the starting point: a file with the directory's ordinary rules must be open to
    // others, or the checks further down would pass without proving anything.
    const HANDLE earlier = CreateFileW(WidePath("vukro.$$2").c_str(), READ_CONTROL, kShareAll,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_FALSE(OnlyThisUserMayOpen(earlier)) << "the directory lets nobody else in anyway";
    CloseHandle(earlier);
  }
  MakeDirectory("shared");
  FakeFileSystem fakes;
  FakeShared(L"shared");
  const File shared = OpenDirectory("shared");
  // The list is opened so that a replacement can be made for it; the replacement's new file is the
  // fourth one judged.
  Write("list.na", "b y\r\na x\r\n");
  ListOpening opening = Open("list.na");
  ASSERT_EQ(opening.refusal, ListRefusal::kNone);
  FileReplacement replacement(opening.place, workDir_.fd());
  const ScratchOpening index = OpenScratchFile(kWorkingDirectory, Path("vukro.$$$").c_str(), true);
  // This file was there before with wider rules, so taking it over has to narrow them.
  const ScratchOpening sorted =
      OpenScratchFile(kWorkingDirectory, Path("vukro.$$2").c_str(), false);
  const ScratchOpening hidden = OpenScratchFile(shared.fd(), "vukro.$$$", true);
  const struct {
    const char* what;
    // A reference, so the openings and the replacement above must outlive the table.
    const File& file;
  } cases[] = {
      {"a new vukro.$$$", index.file},
      {"an earlier run's vukro.$$2", sorted.file},
      {"a scratch file where others may change names", hidden.file},
      {"the new list", replacement.file()},
  };
  // The rules are read from the open handles, so it does not matter under which name the scratch
  // file in the shared directory ended up.
  for (const auto& c : cases) {
    ASSERT_TRUE(c.file.is_open()) << c.what;
    EXPECT_TRUE(OnlyThisUserMayOpen(HandleOf(c.file.fd()))) << c.what;
  }
}

TEST_F(Win32FilesTest, OnlyPlainFilesOpenAsTheList) {
  Write("list.txt", "a b\r\n");
  MakeDirectory("folder");
  const ListOpening opening = Open("list.txt");
  EXPECT_EQ(opening.refusal, ListRefusal::kNone);
  EXPECT_TRUE(opening.place.file.is_open());
  // The name is kept without its directory, although the list was opened by its full path.
  EXPECT_EQ(opening.place.name, "list.txt");
  EXPECT_EQ(opening.place.asRead.size, 5);
  // An empty error here means that the list may be written as well as read.
  EXPECT_FALSE(opening.place.writeError);
  EXPECT_TRUE(StillAsRead(opening.place));
  // A missing name, a directory and a device give the same refusal, and no file stays open behind
  // it.
  for (const std::string& name : {Path("missing.txt"), Path("folder"), std::string("NUL")}) {
    const ListOpening other = OpenList(kWorkingDirectory, name);
    EXPECT_EQ(other.refusal, ListRefusal::kUnopenable) << name;
    EXPECT_FALSE(other.place.file.is_open()) << name;
  }
}

TEST_F(Win32FilesTest, TheListsNameIsStampedAsTheDirectorySpellsIt) {
  Write("Areas.NA", "a b\r\n");
  // Windows finds the file in spite of the different case, so this tells the directory's spelling
  // from the one asked for.
  const ListOpening opening = Open("AREAS.na");
  ASSERT_EQ(opening.refusal, ListRefusal::kNone);
  EXPECT_EQ(opening.place.name, "Areas.NA");
}

TEST_F(Win32FilesTest, NamesKeepTheirUnicodeForm) {
  const std::string name = "Liste \xc3\xa4\xe2\x82\xac.txt";  // "Liste ä€.txt"
  Write(name, "x y\r\n");
  ListOpening opening = Open(name);
  ASSERT_TRUE(opening.place.file.is_open());
  EXPECT_EQ(opening.place.name, name);
  char buffer[8] = {};
  // The buffer has room for 8 bytes and the file has 5, so the count shows that reading stops at
  // the end.
  EXPECT_EQ(opening.place.file.ReadSome(buffer, sizeof buffer), 5u);
}

TEST_F(Win32FilesTest, FileIdentityFollowsTheFileNotTheName) {
  Write("list.txt", "a b\r\n");
  Write("other.txt", "a b\r\n");
  Link("list.txt", "alias.txt");
  std::optional<FileId> list;
  std::optional<FileId> alias;
  std::optional<FileId> other;
  {
    // Closed with the scope, because a list still held would be refused as busy when opened by its
    // alias.
    const ListOpening opening = Open("list.txt");
    list = IdOf(opening.place.file);
    EXPECT_EQ(opening.place.asRead.id, *list);
  }
  alias = IdOf(Open("alias.txt").place.file);
  other = IdOf(Open("other.txt").place.file);
  ASSERT_TRUE(list.has_value());
  // Both names were opened one after the other, so the identity holds beyond the handle it was
  // read from.
  EXPECT_EQ(list, alias);
  EXPECT_NE(list, other);
}

TEST_F(Win32FilesTest, TheIdentityCheckSeesSizeTimeAndFile) {
  // Each change touches one thing the check looks at. Appending 5 bytes at position 5 takes "a
  // b\r\n" from 5 to 10 bytes.
  const struct {
    const char* what;
    void (*change)(Win32FilesTest& test, ListPlace& place);
    bool stillAsRead;
  } cases[] = {
      {"untouched", [](Win32FilesTest&, ListPlace&) {}, true},
      {"appended", [](Win32FilesTest&, ListPlace& place) { place.file.WriteAt("c d\r\n", 5, 5); },
       false},
      {"written at the same size, another time",
       [](Win32FilesTest& test, ListPlace&) {
         // Access to the attributes alone does not conflict with the shares of the run's handle,
         // so the time can be changed while the list is held.
         const HANDLE handle = CreateFileW(test.WidePath("list.txt").c_str(), FILE_WRITE_ATTRIBUTES,
                                           kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
         FILETIME time{};
         GetFileTime(handle, nullptr, nullptr, &time);
         time.dwLowDateTime += 1;  // 100 ns later
         SetFileTime(handle, nullptr, nullptr, &time);
         CloseHandle(handle);
       },
       false},
      {"replaced by another file",
       [](Win32FilesTest& test, ListPlace&) {
         // Content and size are the same as before, so they cannot give the exchange away.
         test.Write("new.txt", "a b\r\n");
         ASSERT_TRUE(ReplaceFileW(test.WidePath("list.txt").c_str(),
                                  test.WidePath("new.txt").c_str(), nullptr, 0, nullptr, nullptr));
       },
       false},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh content and a fresh opening, so an earlier change cannot leak
    // into the next one.
    Write("list.txt", "a b\r\n");
    ListOpening opening = Open("list.txt");
    ASSERT_EQ(opening.refusal, ListRefusal::kNone) << c.what;
    c.change(*this, opening.place);
    EXPECT_EQ(StillAsRead(opening.place), c.stillAsRead) << c.what;
  }
}

TEST_F(Win32FilesTest, OneRunPerListByAnyNameAndNoWriterMeanwhile) {
  MakeDirectory("sub");
  Write("sub/list.na", "a b\r\n");
  Link("sub/list.na", "alias.na");
  {
    const ListOpening first = Open("sub/list.na");
    ASSERT_EQ(first.refusal, ListRefusal::kNone);
    // The same name, a second hard link and a detour in other case all lead to one file, so the
    // lock has to go with the file and not with the path.
    for (const char* name : {"sub/list.na", "alias.na", "sub/../sub/LIST.NA"}) {
      EXPECT_EQ(Open(name).refusal, ListRefusal::kBusy) << name;
    }
    // Nobody else may write the list while a run holds it.
    EXPECT_EQ(CreateFileW(WidePath("sub/list.na").c_str(), GENERIC_WRITE, kShareAll, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  // The lock ends with the opening that held it, and the other name is free at once.
  EXPECT_EQ(Open("alias.na").refusal, ListRefusal::kNone);
  // Held open for writing by another program: no run, but no list either.
  HeldOpen editor(WidePath("sub/list.na"), GENERIC_READ | GENERIC_WRITE, kShareAll);
  // The two refusals differ: kBusy speaks of another run, while any other program that holds the
  // list for writing gives kUnopenable.
  EXPECT_EQ(Open("sub/list.na").refusal, ListRefusal::kUnopenable);
}

TEST_F(Win32FilesTest, AFileSystemThatCannotLockRefusesTheList) {
  Write("list.na", "a b\r\n");
  Win32CallOverride restore;
  // A lambda without captures, as the table takes plain function pointers. The error is set just
  // before returning, since the caller reads it with GetLastError.
  win.lockFileEx = [](HANDLE, DWORD, DWORD, DWORD, DWORD, OVERLAPPED*) -> BOOL {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  };
  const ListOpening opening = Open("list.na");
  EXPECT_EQ(opening.refusal, ListRefusal::kNoLocks);
  EXPECT_FALSE(opening.place.file.is_open());
}

TEST_F(Win32FilesTest, AReadOnlyListIsOpenedForReadingAndRefusedBeforeAnyPass) {
  Write("list.txt", "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(WidePath("list.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ListOpening opening = Open("list.txt");
  ASSERT_EQ(opening.refusal, ListRefusal::kNone);
  // A list that cannot be written still opens. The reason is kept with it and is raised when a
  // replacement is asked for.
  EXPECT_EQ(opening.place.writeError.value(), ERROR_ACCESS_DENIED);
  try {
    // Throws while being built, before a new file exists, as the names in the directory show
    // below.
    FileReplacement replacement(opening.place, workDir_.fd());
    FAIL() << "a read-only list was taken";
  } catch (const IoError& error) {
    EXPECT_EQ(error.number(), kAccessDenied);
    EXPECT_EQ(error.apiCode(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(Read("list.txt"), "old\r\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"list.txt"}));
  // A File that was never opened reports the error and does not read from some stray descriptor.
  File closed;
  char byte = 0;
  EXPECT_EQ(ErrorNumberOf([&] { closed.ReadSome(&byte, 1); }), kFileNotOpen);
}

TEST_F(Win32FilesTest, WhatADirectorysRulesLetOthersDoMakesItShared) {
  const std::wstring me = ThisAccount();
  // The starting point: this user, the system and the administrators may do everything, and that
  // alone does not make a directory shared.
  const std::wstring mine = L"O:" + me + L"D:(A;;FA;;;" + me + L")(A;;FA;;;SY)(A;;FA;;;BA)";
  // The cases that begin with `mine` add at most one rule to it, so the answer turns on that rule.
  // The last two put a whole descriptor in its place: another owner, and no rules.
  const struct {
    std::wstring sddl;
    bool shared;
  } cases[] = {
      {mine, false},
      {mine + L"(A;;0x1200a9;;;WD)", false},                 // everybody reads
      {mine + L"(A;OICIIO;FA;;;CO)", false},                 // only for what is created
      {mine + L"(A;;FA;;;OW)", false},                       // the owner's rights
      {mine + L"(A;;0x1301ff;;;WD)", true},                  // everybody writes
      {mine + L"(A;;0x2;;;AU)", true},                       // anybody adds files
      {mine + L"(A;;0x40;;;" + kOtherAccount + L")", true},  // another deletes names
      {mine + L"(A;;WD;;;" + kOtherAccount + L")", true},    // another changes the rules
      {mine + L"(A;;GW;;;BU)", true},                        // the users write
      {L"O:" + std::wstring(kOtherAccount) + L"D:(A;;FA;;;" + me + L")", true},  // another's
      {L"O:" + me + L"D:NO_ACCESS_CONTROL", true},                               // no rules at all
  };
  MakeDirectory("probe");
  const File probe = OpenDirectory("probe");
  // READ_CONTROL is the access needed to read owner and rules.
  const HANDLE handle = CreateFileW(WidePath("probe").c_str(), READ_CONTROL, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // Asked before the fakes are in force, so this is the answer for the real directory.
  EXPECT_FALSE(IsSharedDirectory(handle)) << "the test's own directory";
  FakeFileSystem fakes;
  for (const auto& c : cases) {
    // The handle stays the same while the answer behind it changes, so the rules have to be read
    // anew at each call.
    gFakes.security[L"probe"] = c.sddl;
    EXPECT_EQ(IsSharedDirectory(handle), c.shared) << std::string(c.sddl.begin(), c.sddl.end());
  }
  CloseHandle(handle);
}

/// A private directory with the list, and one others may write, as a
/// scheduled task of an administrator meets them.
class SharedDirectoryTest : public Win32FilesTest {
 protected:
  void SetUp() override {
    // The base comes first, as it resets the fakes and makes the directory. `fakes_` is already in
    // force by then, being a member of the test.
    Win32FilesTest::SetUp();
    MakeDirectory("private");
    MakeDirectory("shared/hop");
    // Ten bytes, the size by which a test can tell that a link led to this list.
    Write("private/list.na", "b x\r\na y\r\n");
    FakeShared(L"shared");
  }
  /// Makes the file or directory `name` (in "shared" or "private") a link to
  /// `target`, of `owner`.
  void PlantLink(const std::string& name, const std::wstring& target, const std::wstring& owner,
                 ULONG tag = IO_REPARSE_TAG_SYMLINK) {
    // The fakes answer about open handles, so something real must stand under the name. Its text
    // would show up if it were read as the list itself.
    if (!Exists(name)) Write(name, "the link itself");
    const std::wstring base = Wide(name).filename().wstring();
    gFakes.links[base] = {target, owner, tag};
  }

  FakeFileSystem fakes_;
};

TEST_F(SharedDirectoryTest, NoLinkOrJunctionIsFollowedWhereOthersMayChangeNamesWhoeverOwnsIt) {
  const std::wstring me = ThisAccount();
  const std::wstring privateList = WidePath("private/list.na");
  PlantLink("shared/theirs", L"..\\private\\list.na", kOtherAccount);
  PlantLink("shared/mine", L"..\\private\\list.na", me);
  PlantLink("shared/absolute", privateList, me);
  PlantLink("private/theirs", L"list.na", kOtherAccount);
  PlantLink("private/chain", L"..\\shared\\mine", me);
  PlantLink("private/absolute", privateList, kOtherAccount);
  // A junction is described on a directory that really exists, since the walk must be able to open
  // it on the way.
  gFakes.links[L"hop"] = {WidePath("private"), me, IO_REPARSE_TAG_MOUNT_POINT};
  const struct {
    std::string name;
    WalkRefusal refusal;
  } cases[] = {
      {"shared/theirs", WalkRefusal::kSharedLink},  // another account's, in place of the list
      // This user's own: whoever may rename names there may have put it
      // there, or swapped it for another.
      {"shared/mine", WalkRefusal::kSharedLink},
      {"shared/absolute", WalkRefusal::kSharedLink},
      {"shared/hop/list.na", WalkRefusal::kSharedLink},  // this user's junction on the way
      {"private/chain", WalkRefusal::kSharedLink},       // behind a link where nobody else plants
      // Where nobody else plants names, whoever made the link.
      {"private/theirs", WalkRefusal::kNone},
      {"private/absolute", WalkRefusal::kNone},
  };
  for (const auto& c : cases) {
    // The opening ends with each round, so a list reached by several links is not refused as busy
    // the next time.
    const ListOpening opening = Open(c.name);
    EXPECT_EQ(opening.refusal, ListRefusalOf(c.refusal)) << c.name;
    // A refused opening has no place to look at.
    if (c.refusal != WalkRefusal::kNone) continue;
    EXPECT_EQ(opening.place.name, "list.na") << c.name;
    // The directory is the one where the list really lies, and not that of the link or of the
    // working directory.
    EXPECT_EQ(Utf8ToWide(opening.place.directoryPath), DisplayPath(LongPath(WidePath("private"))))
        << c.name;
    EXPECT_EQ(opening.place.asRead.size, 10) << c.name;
  }
  // The same walk serves the log, so each name must give the same refusal there.
  for (const auto& c : cases) {
    const LogOpening log = OpenLog(kWorkingDirectory, Path(c.name));
    EXPECT_EQ(log.refusal, c.refusal) << c.name;
    EXPECT_EQ(log.file.is_open(), c.refusal == WalkRefusal::kNone) << c.name;
  }
  // The log openings that succeeded reached the list itself and must not have emptied it.
  EXPECT_EQ(Read("private/list.na"), "b x\r\na y\r\n");
}

TEST_F(SharedDirectoryTest, WhereOthersMayChangeNamesOnlyTheUsersOwnFilesAreWritten) {
  // An elevated run's files belong to the Administrators.
  PSID administrators = nullptr;
  ConvertStringSidToSidW(L"BA", &administrators);
  BOOL elevated = FALSE;
  // With a null token this asks about the calling process, and it counts the group only where it
  // is enabled. The answer decides what is expected of a file owned by the administrators.
  CheckTokenMembership(nullptr, administrators, &elevated);
  LocalFree(administrators);
  const WalkRefusal adminsFile = elevated ? WalkRefusal::kNone : WalkRefusal::kUntrustedFile;
  const struct {
    std::string name;
    std::wstring owner;
    WalkRefusal refusal;
  } cases[] = {
      {"shared/mine.na", ThisAccount(), WalkRefusal::kNone},
      // Anybody else's, moved there by whoever may rename names there.
      {"shared/theirs.na", kOtherAccount, WalkRefusal::kUntrustedFile},
      {"shared/system.na", L"SY", WalkRefusal::kUntrustedFile},
      {"shared/admins.na", L"BA", adminsFile},
      // Where nobody else plants names, the file's own rules decide.
      {"private/theirs.na", kOtherAccount, WalkRefusal::kNone},
  };
  for (const auto& c : cases) {
    Write(c.name, "b x\r\na y\r\n");
    // Both files called "theirs.na" share one faked descriptor, which works because they are given
    // the same owner.
    FakeOwner(Wide(c.name).filename().wstring(), c.owner);
  }
  for (const auto& c : cases) {
    // The list is let go at the end of the statement, so the log opening below does not meet a
    // held file.
    EXPECT_EQ(Open(c.name).refusal, ListRefusalOf(c.refusal)) << c.name;
    const LogOpening log = OpenLog(kWorkingDirectory, Path(c.name));
    EXPECT_EQ(log.refusal, c.refusal) << c.name;
    EXPECT_EQ(log.file.is_open(), c.refusal == WalkRefusal::kNone) << c.name;
    EXPECT_EQ(Read(c.name), "b x\r\na y\r\n") << c.name;
  }
}

TEST_F(SharedDirectoryTest, WhereOthersMayChangeNamesScratchFilesHaveNamesNobodyKnows) {
  // Takes the plain name beforehand. The names the run chooses have something added, so this
  // file's faked owner does not apply to them.
  Write("shared/vukro.$$$", "planted");
  FakeOwner(L"vukro.$$$", kOtherAccount);
  const File shared = OpenDirectory("shared");
  {
    const ScratchOpening index = OpenScratchFile(shared.fd(), "vukro.$$$", true);
    const ScratchOpening sorted = OpenScratchFile(shared.fd(), "vukro.$$2", false);
    ASSERT_TRUE(index.file.is_open()) << index.error;
    ASSERT_TRUE(sorted.file.is_open()) << sorted.error;
    EXPECT_TRUE(index.name.starts_with("vukro.$$$.")) << index.name;
    EXPECT_TRUE(sorted.name.starts_with("vukro.$$2.")) << sorted.name;
    // The planted file stays beside the new ones and is neither taken over nor removed.
    EXPECT_EQ(Names("shared"),
              (std::set<std::string>{"hop", "vukro.$$$", index.name, sorted.name}));
    // Nobody else may open them, and a second run's are others.
    EXPECT_EQ(CreateFileW(WidePath("shared/" + index.name).c_str(), GENERIC_READ, kShareAll,
                          nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // The refusal comes from the share mode, as GENERIC_READ with every share allowed would open a
    // file that is merely present.
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Opened while the first is still held: a second run gets a file and need not wait or fail.
    const ScratchOpening second = OpenScratchFile(shared.fd(), "vukro.$$$", true);
    ASSERT_TRUE(second.file.is_open()) << second.error;
    EXPECT_NE(second.name, index.name);
  }
  // Gone once the run lets go of them, however it ends.
  EXPECT_EQ(Names("shared"), (std::set<std::string>{"hop", "vukro.$$$"}));
  // Opening, writing or removing by the plain name would have shown here.
  EXPECT_EQ(Read("shared/vukro.$$$"), "planted");
}

TEST_F(SharedDirectoryTest, WhereNobodyElseMayChangeNamesAPlantedScratchFilesOwnerIsNamed) {
  const File priv = OpenDirectory("private");
  const struct {
    std::wstring owner;
    std::string named;
  } cases[] = {
      {kOtherAccount, "S-1-5-21-1-2-3-1001"},  // an account this machine cannot name
      {L"BU", "BUILTIN\\Users"},
  };
  for (const auto& c : cases) {
    Write("private/vukro.$$$", "planted");
    FakeOwner(L"vukro.$$$", c.owner);
    // In a directory of the user's own the plain name is used, so a file already there is judged
    // by its owner.
    const ScratchOpening refused = OpenScratchFile(priv.fd(), "vukro.$$$", true);
    EXPECT_FALSE(refused.file.is_open()) << c.named;
    EXPECT_EQ(refused.error, std::errc::permission_denied) << c.named;
    EXPECT_EQ(refused.refusal, ScratchRefusal::kForeignOwner) << c.named;
    // The owner is reported by name where the system knows one, and as the SID's text otherwise.
    EXPECT_EQ(refused.foreignOwner, c.named);
  }
  EXPECT_EQ(Read("private/vukro.$$$"), "planted");
}

TEST_F(SharedDirectoryTest, AHardLinkedListInASharedDirectoryIsRefused) {
  Link("private/list.na", "shared/list.na");
  // Both paths lead to one file with two names, so the directory is what decides between refusing
  // and accepting.
  EXPECT_EQ(Open("shared/list.na").refusal, ListRefusal::kHardLinks);
  // Where nobody else plants names, it is copied over in place.
  EXPECT_EQ(Open("private/list.na").refusal, ListRefusal::kNone);
}

TEST_F(SharedDirectoryTest, ALogInASharedDirectoryIsANewFileOrAPlainOneWithOneName) {
  Write("shared/plain.log", "old");
  Write("elsewhere.log", "somebody's");
  Link("elsewhere.log", "shared/linked.log");
  // The target does not exist, so following the link would create it; the check for "missing.log"
  // further down would find it.
  PlantLink("shared/mine.log", L"..\\private\\missing.log", ThisAccount());
  const struct {
    std::string name;
    WalkRefusal refusal;
    bool opened;
  } cases[] = {
      {"shared/new.log", WalkRefusal::kNone, true},
      {"shared/plain.log", WalkRefusal::kNone, true},
      {"shared/linked.log", WalkRefusal::kHardLinks, false},  // a second name of another file
      {"shared/mine.log", WalkRefusal::kSharedLink, false},   // would create through a link
      {"shared", WalkRefusal::kNone, false},                  // a directory
  };
  for (const auto& c : cases) {
    LogOpening log = OpenLog(kWorkingDirectory, Path(c.name));
    // For the directory the walk itself has no objection and the opening fails afterwards, which
    // is why `opened` is a column of its own.
    EXPECT_EQ(log.refusal, c.refusal) << c.name;
    EXPECT_EQ(log.file.is_open(), c.opened) << c.name;
  }
  EXPECT_TRUE(Exists("shared/new.log"));
  EXPECT_FALSE(Exists("private/missing.log"));
  EXPECT_EQ(Read("elsewhere.log"), "somebody's");
  // Elsewhere a log may have other names, and a device is a log too.
  EXPECT_TRUE(OpenLog(kWorkingDirectory, Path("elsewhere.log")).file.is_open());
  // A device has no directory whose rules could be judged, and it still opens.
  LogOpening null = OpenLog(kWorkingDirectory, "NUL");
  EXPECT_EQ(null.refusal, WalkRefusal::kNone);
  EXPECT_TRUE(null.file.is_open());
}

/// True when ReOpenFile opens the very file of a handle, as Windows does,
/// rather than what its name leads to by then, as wine does.
bool ReOpenFileKeepsToTheFile(const fs::path& directory) {
  const fs::path first = directory / "reopen.1";
  const fs::path second = directory / "reopen.2";
  // The stream is a temporary, so the text is on file before the next statement.
  std::ofstream(first) << "first";
  // Reading attributes while sharing everything lets the file be renamed under the open handle.
  const HANDLE held = CreateFileW(first.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  MoveFileExW(first.c_str(), second.c_str(), 0);
  // Another file now has the first name. Both texts are 5 bytes long, so the content alone tells
  // which one was reached.
  std::ofstream(first) << "other";
  const HANDLE again = ReOpenFile(held, GENERIC_READ, kShareAll, 0);
  char content[5] = {};
  DWORD got = 0;
  // Were the reopening to fail, `got` would stay 0 and the answer would be no.
  ReadFile(again, content, sizeof content, &got, nullptr);
  CloseHandle(again);
  CloseHandle(held);
  // Both names are removed, so the test's directory is left as it was found.
  DeleteFileW(first.c_str());
  DeleteFileW(second.c_str());
  return std::string(content, got) == "first";
}

TEST_F(SharedDirectoryTest, TheLastNameIsOpenedAsTheFileThatWasJudgedNeverAnotherOne) {
  // Found out by trial, and not by asking whether this is wine, so the expectations below follow
  // what the system really does.
  const bool keepsToTheFile = ReOpenFileKeepsToTheFile(dir_);
  Write("shared/plain.log", "");
  Write("somebody.else", "not to be written");
  // Static because lambdas without captures can use static variables but not ordinary local ones.
  static std::wstring plain;
  static std::wstring aside;
  static std::wstring planted;
  // Assigned on each run and not in the declaration, whose initial value would be set once and
  // would be stale if the test were repeated.
  plain = WidePath("shared/plain.log");
  aside = WidePath("shared/aside");
  planted = WidePath("somebody.else");
  Win32CallOverride restore;
  // Between the look and the opening, another file takes the name.
  win.reOpenFile = [](HANDLE handle, DWORD access, DWORD share, DWORD flags) -> HANDLE {
    if (BaseNameOf(handle) == L"plain.log") {
      // Neither move may overwrite. At a second call "aside" is taken and the planted file is
      // gone, so the exchange happens once.
      MoveFileExW(plain.c_str(), aside.c_str(), 0);
      MoveFileExW(planted.c_str(), plain.c_str(), 0);
    }
    // Through RealWin32Calls, since calling by way of `win` would end up in this lambda again.
    return RealWin32Calls().reOpenFile(handle, access, share, flags);
  };
  static int openedByName;
  openedByName = 0;
  win.createFile = [](const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                      DWORD disposition, DWORD flags, HANDLE model) -> HANDLE {
    // Counts openings for writing that go by the name, which is the moment when another file could
    // slip in. There must be none.
    if (std::wstring_view(path).ends_with(L"plain.log") && (access & GENERIC_WRITE) != 0) {
      ++openedByName;
    }
    return RealWin32Calls().createFile(path, access, share, security, disposition, flags, model);
  };
  LogOpening log = OpenLog(kWorkingDirectory, Path("shared/plain.log"));
  EXPECT_EQ(openedByName, 0);
  // Windows opens the file that was judged; wine, whose ReOpenFile looks the
  // name up again, reaches the other one, which the walk then refuses.
  EXPECT_EQ(log.file.is_open(), keepsToTheFile);
  // Written through the handle, so the text shows which file was really opened: the judged one, by
  // now called "aside".
  if (log.file.is_open()) log.file.WriteAll("logged", 6);
  log.file.CloseQuietly();
  EXPECT_EQ(Read("shared/aside"), keepsToTheFile ? "logged" : "");
  // The file that took the name keeps its content on either system.
  EXPECT_EQ(Read("shared/plain.log"), "not to be written");
}

TEST_F(Win32FilesTest, LogCanBeEmptiedButNotOpenedOverTheHeldList) {
  Write("dupes.log", "old content");
  LogOpening log = OpenLog(kWorkingDirectory, Path("dupes.log"));
  ASSERT_TRUE(log.file.is_open());
  // Opening alone does not empty the log; that is this separate step.
  EXPECT_TRUE(EmptyIfRegular(log.file));
  log.file.WriteAll("FOO\r\n", 5);
  log.file.Sync();
  // Closed explicitly, so that a late error would be thrown here and not lost.
  log.file.Close();
  EXPECT_EQ(Read("dupes.log"), "FOO\r\n");

  Write("list.txt", "a b\r\n");
  const ListOpening list = Open("list.txt");
  ASSERT_TRUE(list.place.file.is_open());
  // The held list shuts out a log on the same file, so it cannot be emptied under the run.
  EXPECT_FALSE(OpenLog(kWorkingDirectory, Path("list.txt")).file.is_open());
  EXPECT_EQ(Read("list.txt"), "a b\r\n");
}

TEST_F(Win32FilesTest, ReplacementTakesThePlaceOfTheListWithItsAttributes) {
  Write("list.txt", "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(WidePath("list.txt").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ListOpening opening = Open("list.txt");
  ASSERT_EQ(opening.refusal, ListRefusal::kNone);
  {
    FileReplacement replacement(opening.place, workDir_.fd());
    // The name a first attempt in this process uses, with the last argument 0.
    const std::string fresh = NewFileName("list.txt", GetCurrentProcessId(), 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"list.txt", fresh}));
    replacement.file().WriteAll("new\r\n", 5);
    EXPECT_EQ(Read("list.txt"), "old\r\n");  // untouched until the commit
    BreakHold breaks;
    EXPECT_EQ(replacement.Commit(breaks), CommitOutcome::kReplaced);
  }
  // Lets go of the list before its name is looked at again.
  opening = ListOpening();
  EXPECT_EQ(Read("list.txt"), "new\r\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"list.txt"}));
  // The new file took over the old one's attributes, as a plain new file would not be hidden.
  const DWORD attributes = GetFileAttributesW(WidePath("list.txt").c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(Win32FilesTest, AListNameOf255UnitsWorksAndTheNewFilesNamesStayShort) {
  // 252 + 3 = 255 units, as long as a name may be. A new name made by adding to the list's would
  // no longer fit.
  const std::string name = std::string(252, 'L') + ".na";
  // Replaced beside the list, then, with a second name, copied in place.
  for (const bool inPlace : {false, true}) {
    Write(name, "b y\r\na x\r\n");
    // The second name, made in the second round, is what turns the replacement into a copy in
    // place.
    if (inPlace) Link(name, "alias.na");
    ListOpening opening = Open(name);
    ASSERT_EQ(opening.refusal, ListRefusal::kNone);
    EXPECT_EQ(opening.place.name, name);
    {
      FileReplacement replacement(opening.place, workDir_.fd());
      for (const std::string& present : Names()) {
        // What remains after these two are the run's own new files, whose length is checked.
        if (present == name || present == "alias.na") continue;
        EXPECT_LE(present.size(), 40u) << present;
      }
      replacement.file().WriteAll("a x\r\nb y\r\n", 10);
      BreakHold breaks;
      EXPECT_EQ(replacement.Commit(breaks), CommitOutcome::kReplaced) << "in place: " << inPlace;
    }
    opening = ListOpening();
    EXPECT_EQ(Read(name), "a x\r\nb y\r\n");
    std::set<std::string> expected = {name};
    if (inPlace) expected.insert("alias.na");
    EXPECT_EQ(Names(), expected);
  }
}

TEST_F(Win32FilesTest, ReplacementLeavesAListThatChangedMeanwhile) {
  Write("list.txt", "old\r\n");
  ListOpening opening = Open("list.txt");
  {
    FileReplacement replacement(opening.place, workDir_.fd());
    replacement.file().WriteAll("new\r\n", 5);
    // Goes through the run's own handle, because the share mode keeps another writer out. The text
    // is 16 bytes against the 5 that were read, so the size gives the change away.
    opening.place.file.WriteAt("someone else's\r\n", 16, 0);
    BreakHold breaks;
    // The commit compares the list with what was read and gives up without touching it; the new
    // file goes with the replacement.
    EXPECT_EQ(replacement.Commit(breaks), CommitOutcome::kListChanged);
  }
  EXPECT_EQ(Read("list.txt"), "someone else's\r\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"list.txt"}));
}

TEST_F(Win32FilesTest, UncommittedReplacementLeavesTheListAndNoTrace) {
  Write("list.txt", "old\r\n");
  ListOpening opening = Open("list.txt");
  {
    FileReplacement replacement(opening.place, workDir_.fd());
    // Leaving the scope without a commit removes the half-written file.
    replacement.file().WriteAll("half", 4);
  }
  EXPECT_EQ(Read("list.txt"), "old\r\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"list.txt"}));
}

/// Holds `name` open as a living run holds its new file or kept copy.
class HeldByARun : public HeldOpen {
 public:
  explicit HeldByARun(const std::wstring& path)
      : HeldOpen(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE) {}
};

TEST_F(Win32FilesTest, ADeadRunsKeptCopyOfThisListIsNamedInFullAndTrustedOnlyIfItProvesSomething) {
  MakeDirectory("lists");
  Write("lists/list.na", "x");
  FakeFileSystem fakes;
  const ListOpening opening = Open("lists/list.na");
  ASSERT_EQ(opening.refusal, ListRefusal::kNone);
  // With nothing to find, all three parts of the answer are empty.
  const KeptCopies none = FindKeptCopies(opening.place, workDir_.fd());
  EXPECT_EQ(none.trusted, std::nullopt);
  EXPECT_TRUE(none.untrusted.empty());
  EXPECT_FALSE(none.markedDamaged);

  // In the working directory, one at a time.
  const std::string kept = KeptCopyName("list.na", 7, 0);
  // Each `make` spoils one thing that a trusted copy needs. A copy named after another list is not
  // reported at all, not even as untrusted.
  const struct {
    const char* what;
    const char* list;  // whose kept copy's name it has
    void (*make)(Win32FilesTest& test, const std::string& name);
    bool trusted;
    bool untrusted;
  } cases[] = {
      {"this user's, with one name", "list.na", [](Win32FilesTest&, const std::string&) {}, true,
       false},
      {"with a second name", "list.na",
       [](Win32FilesTest& test, const std::string& name) { test.Link(name, "elsewhere"); }, false,
       true},
      {"another account's", "list.na",
       [](Win32FilesTest&, const std::string& name) { FakeOwner(Utf8ToWide(name), kOtherAccount); },
       false, true},
      {"where others may rename it", "list.na",
       [](Win32FilesTest& test, const std::string&) { FakeShared(test.DirectoryName()); }, false,
       true},
      {"another list's", "other.na", [](Win32FilesTest&, const std::string&) {}, false, false},
  };
  for (const auto& c : cases) {
    const std::string name = KeptCopyName(c.list, 7, 0);
    Write(name, "a dead run's");
    c.make(*this, name);
    const KeptCopies found = FindKeptCopies(opening.place, workDir_.fd());
    EXPECT_EQ(found.trusted, c.trusted ? std::optional(Full(name)) : std::nullopt) << c.what;
    EXPECT_EQ(found.untrusted, c.untrusted ? std::vector{Full(name)} : std::vector<std::string>{})
        << c.what;
    EXPECT_FALSE(found.markedDamaged) << c.what;
    // Clears the faked owner and the shared directory, so the next case starts from a plain file
    // in a private place.
    gFakes.security.clear();
    ASSERT_TRUE(DeleteFileW(WidePath(name).c_str())) << c.what;
    // The second name exists in one case only, so a failure here does not matter.
    DeleteFileW(WidePath("elsewhere").c_str());
  }

  // A living run's (of another list of that name) is none of this run's.
  Write(kept, "a living run's");
  {
    // The same file was enough to be found when nobody held it, so being held is what hides it.
    HeldByARun living(WidePath(kept));
    const KeptCopies found = FindKeptCopies(opening.place, workDir_.fd());
    EXPECT_EQ(found.trusted, std::nullopt);
    EXPECT_TRUE(found.untrusted.empty());
  }
  // Beside the list, and in the working directory first.
  Write("lists/" + KeptCopyName("list.na", 8, 0), "beside the list");
  // Copies now lie in both directories, and the one in the working directory comes first.
  EXPECT_EQ(FindKeptCopies(opening.place, workDir_.fd()).trusted, Full(kept));
  ASSERT_TRUE(DeleteFileW(WidePath(kept).c_str()));
  EXPECT_EQ(FindKeptCopies(opening.place, workDir_.fd()).trusted,
            Full("lists\\" + KeptCopyName("list.na", 8, 0)));
}

/// A list with a second name, so that it is copied over in place, and the
/// faults the calls can be made to show on the way.
class InPlaceTest : public Win32FilesTest {
 protected:
  void SetUp() override {
    Win32FilesTest::SetUp();
    // Far longer than the 10 bytes that replace it, so a copy that did not cut the file at its new
    // end would leave x's behind.
    Write("list.na", std::string(200'000, 'x'));
    Link("list.na", "other.na");
    opening_ = Open("list.na");
    ASSERT_EQ(opening_.refusal, ListRefusal::kNone);
    // Kept to prove afterwards that the list is still the same file.
    listId_ = *IdOf(opening_.place.file);
    // Set after the base has reset the fakes and once the list is open, as the handle changes with
    // each opening.
    gFakes.list = HandleOf(opening_.place.file.fd());
  }
  void TearDown() override {
    // The list is released before the base removes the directory.
    opening_ = ListOpening();
    Win32FilesTest::TearDown();
  }
  // The name a commit in this process gives its copy in place when no other is in the way.
  std::string Kept() const { return KeptCopyName("list.na", GetCurrentProcessId(), 0); }

  ListOpening opening_;
  FileId listId_;
  const std::string newList_ = "a x\r\nb y\r\n";
};

TEST_F(InPlaceTest, TheListStaysTheSameFileAndNothingIsLeftBehind) {
  {
    FileReplacement replacement(opening_.place, workDir_.fd());
    replacement.file().WriteAll(newList_.data(), newList_.size());
    BreakHold breaks;
    EXPECT_EQ(replacement.Commit(breaks), CommitOutcome::kReplaced);
    // A whole copy lets a break that came meanwhile take effect.
    EXPECT_FALSE(breaks.held());
  }
  EXPECT_EQ(Read("list.na"), newList_);
  // Both names show the new content, which a rename over one of them would not have achieved.
  EXPECT_EQ(Read("other.na"), newList_);
  // The list has to be free again before it can be opened to compare its identity.
  opening_ = ListOpening();
  EXPECT_EQ(IdOf(Open("list.na").place.file), listId_);
  EXPECT_EQ(Names(), (std::set<std::string>{"list.na", "other.na"}));
}

TEST_F(InPlaceTest, AFailureDuringTheCopyKeepsTheCompleteNewListAndItsWindowsCode) {
  Win32CallOverride restore;
  win.flushFileBuffers = [](HANDLE handle) -> BOOL {
    // Fails for the list's handle alone, so the new file is completely written and flushed before
    // the trouble starts.
    if (handle != gFakes.list) return RealWin32Calls().flushFileBuffers(handle);
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
  };
  {
    FileReplacement replacement(opening_.place, workDir_.fd());
    replacement.file().WriteAll(newList_.data(), newList_.size());
    BreakHold breaks;
    try {
      replacement.Commit(breaks);
      FAIL() << "the failure went unnoticed";
    } catch (const PartialRewrite& error) {
      // The error carries the code Windows gave, the program's own number and the full path of the
      // copy that holds the new list.
      EXPECT_EQ(error.apiCode(), ERROR_IO_DEVICE);
      EXPECT_EQ(error.number(), kGeneralFailure);
      EXPECT_EQ(error.keptPath(), Full(Kept()));
      // Held for the report of the failure.
      EXPECT_TRUE(breaks.held());
    }
  }
  // The list may be half written by now, so the complete content must survive in the kept copy,
  // which the replacement leaves in place.
  EXPECT_EQ(Read(Kept()), newList_);
  EXPECT_EQ(Names(), (std::set<std::string>{"list.na", "other.na", Kept()}));
}

TEST_F(InPlaceTest, AWriteThatSlipsPastTheShareModeIsReportedWithTheKeptCopy) {
  Win32CallOverride restore;
  win.writeFile = [](HANDLE handle, const void* data, DWORD size, DWORD* put,
                     OVERLAPPED* at) -> BOOL {
    // The real write comes first, so the list receives the run's data before the foreign append.
    if (!RealWin32Calls().writeFile(handle, data, size, put, at)) return FALSE;
    // The counter grows only for the list's handle, so the append happens once, after the first
    // write.
    if (handle == gFakes.list && ++gFakes.writesToList == 1) {
      // Somebody's append, far beyond what the copy writes.
      OVERLAPPED end{};
      end.Offset = 300'000;
      DWORD more = 0;
      // Goes to the real call and so is neither counted nor answered by this lambda.
      RealWin32Calls().writeFile(handle, "late\r\n", 6, &more, &end);
    }
    return TRUE;
  };
  {
    FileReplacement replacement(opening_.place, workDir_.fd());
    replacement.file().WriteAll(newList_.data(), newList_.size());
    BreakHold breaks;
    // Not an exception: the whole copy was written, but the list holds something the run did not
    // put there.
    EXPECT_EQ(replacement.Commit(breaks), CommitOutcome::kChangedDuringCopy);
    EXPECT_EQ(replacement.keptPath(), Full(Kept()));
    EXPECT_TRUE(breaks.held());
  }
  EXPECT_EQ(Read(Kept()), newList_);
  // The append ends at 300,000 + 6. Cutting the list to its new length would have thrown the other
  // program's data away.
  EXPECT_EQ(Read("list.na").size(), 300'006u);  // nothing cut off
}

TEST_F(InPlaceTest, AnUnfinishedCopysMarkNamesTheKeptCopyToARunFromAnyDirectory) {
  MakeDirectory("work");
  MakeDirectory("elsewhere");
  const File work = OpenDirectory("work");
  const File elsewhere = OpenDirectory("elsewhere");
  const std::string kept = Full("work\\" + Kept());
  {
    Win32CallOverride restore;
    // Breaks off the copy at the flush of the list, after the mark has been made and while it
    // still stands.
    win.flushFileBuffers = [](HANDLE handle) -> BOOL {
      if (handle != gFakes.list) return RealWin32Calls().flushFileBuffers(handle);
      SetLastError(ERROR_DISK_FULL);
      return FALSE;
    };
    FileReplacement replacement(opening_.place, work.fd());
    replacement.file().WriteAll(newList_.data(), newList_.size());
    BreakHold breaks;
    try {
      replacement.Commit(breaks);
      ADD_FAILURE() << "the failure went unnoticed";
    } catch (const PartialRewrite& error) {
      EXPECT_EQ(error.keptPath(), kept);
    }
  }
  // The mark's directory is this user's alone (and passes that on to its
  // records, which wine cannot show), as is the kept copy.
  ASSERT_EQ(Records().size(), 1u);
  // Both the records directory and the kept copy are checked; the flag in the opening allows for
  // the directory among them.
  for (const fs::path& path : {records_, dir_ / "work" / Kept()}) {
    const HANDLE handle = CreateFileW(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_TRUE(OnlyThisUserMayOpen(handle)) << path;
    CloseHandle(handle);
  }
  // A run on the list by another of its names, from a directory where no
  // kept copy lies, beside the list where none lies either.
  opening_ = ListOpening();
  // The copy is named after "list.na" and lies in "work", so a search by this list's name in
  // either directory finds nothing. Only the mark can lead to it.
  const ListOpening again = Open("other.na");
  ASSERT_EQ(again.refusal, ListRefusal::kNone);
  EXPECT_EQ(FindKeptCopies(again.place, elsewhere.fd()).trusted, kept);
  // A kept copy that proves nothing now leaves the list marked all the same.
  {
    FakeFileSystem fakes;
    FakeOwner(Utf8ToWide(Kept()), kOtherAccount);
    const KeptCopies found = FindKeptCopies(again.place, elsewhere.fd());
    EXPECT_EQ(found.trusted, std::nullopt);
    EXPECT_TRUE(found.markedDamaged);
    // The copy is still named, so the user can judge it, though the run does not rely on it.
    EXPECT_EQ(found.untrusted, std::vector{kept});
    gFakes.security.clear();
  }
  // So does one that another program holds.
  {
    // Sharing nothing keeps the run from looking into the copy, and not being able to look is no
    // proof that the list is mended.
    HeldOpen reader(WidePath("work/" + Kept()), GENERIC_READ, 0);
    EXPECT_TRUE(FindKeptCopies(again.place, elsewhere.fd()).markedDamaged);
  }
  // A look that did not settle the matter must leave the mark in place.
  EXPECT_EQ(Records().size(), 1u);
  // Copied back and removed by whoever mended the list: the mark goes.
  ASSERT_TRUE(DeleteFileW(WidePath("work/" + Kept()).c_str()));
  // The search itself removes the mark once the copy it names is gone.
  const KeptCopies mended = FindKeptCopies(again.place, elsewhere.fd());
  EXPECT_EQ(mended.trusted, std::nullopt);
  EXPECT_FALSE(mended.markedDamaged);
  EXPECT_TRUE(Records().empty());
}

TEST_F(InPlaceTest, WithoutAPrivatePlaceForItsMarkTheCopyDoesNotStart) {
  FakeFileSystem fakes;
  // Succeeds because SetUp leaves this directory absent; the run then finds it already made, and
  // shared by the faked rules.
  ASSERT_TRUE(fs::create_directory(records_));
  FakeShared(records_.filename().wstring());
  {
    FileReplacement replacement(opening_.place, workDir_.fd());
    replacement.file().WriteAll(newList_.data(), newList_.size());
    BreakHold breaks;
    try {
      replacement.Commit(breaks);
      ADD_FAILURE() << "copied without a mark";
    } catch (const PartialRewrite&) {
      ADD_FAILURE() << "the copy began";
    } catch (const IoError& error) {
      EXPECT_EQ(error.apiCode(), ERROR_ACCESS_DENIED);
    }
  }
  // The mark has to be in place before the first write, so without one the old list stays whole.
  EXPECT_EQ(Read("list.na"), std::string(200'000, 'x'));
  EXPECT_EQ(Names(), (std::set<std::string>{"list.na", "other.na"}));
  EXPECT_TRUE(Records().empty());
}

TEST_F(InPlaceTest, TheKeptCopysNameIsFlushedBeforeTheListIsTouched) {
  const struct {
    // A real failure to flush stops the commit, while a system that cannot flush directories at
    // all is no reason to stop.
    DWORD error;
    CommitOutcome outcome;  // when the flush does not fail the commit
    bool fails;
  } cases[] = {
      {ERROR_IO_DEVICE, CommitOutcome::kReplaced, true},
      {ERROR_INVALID_FUNCTION, CommitOutcome::kReplaced, false},  // cannot flush a directory
  };
  for (const auto& c : cases) {
    // Static so that the lambda can use it without a capture, and set anew for each case.
    static DWORD error;
    error = c.error;
    Win32CallOverride restore;
    win.flushFileBuffers = [](HANDLE handle) -> BOOL {
      FILE_ATTRIBUTE_TAG_INFO tag{};
      // Asks the real call whether the handle is a directory; plain files are flushed as usual, so
      // the directory is the one obstacle.
      RealWin32Calls().getFileInformationEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
      if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return RealWin32Calls().flushFileBuffers(handle);
      }
      ++gFakes.flushes[BaseNameOf(handle)];
      SetLastError(error);
      return FALSE;
    };
    gFakes.flushes.clear();
    int number = 0;
    {
      FileReplacement replacement(opening_.place, workDir_.fd());
      replacement.file().WriteAll(newList_.data(), newList_.size());
      BreakHold breaks;
      // The number is 0 when nothing is thrown. In the failing case the exception comes before the
      // comparison, so that row's outcome is not looked at.
      number = ErrorNumberOf([&] { EXPECT_EQ(replacement.Commit(breaks), c.outcome); });
    }
    // The working directory, where the kept copy is: once, before the list.
    EXPECT_EQ(gFakes.flushes[DirectoryName()], 1) << c.error;
    EXPECT_EQ(number, c.fails ? kGeneralFailure : 0) << c.error;
    // After a failure all 200,000 x's are still there, which shows that the flush comes before the
    // first write to the list.
    EXPECT_EQ(Read("list.na"), c.fails ? std::string(200'000, 'x') : newList_) << c.error;
    EXPECT_EQ(Names(), (std::set<std::string>{"list.na", "other.na"})) << c.error;
    EXPECT_TRUE(Records().empty()) << c.error;
    // Puts the old content back for the next case. The list is released first, as nobody else may
    // write it while it is held; the file keeps both its names.
    opening_ = ListOpening();
    Write("list.na", std::string(200'000, 'x'));
    opening_ = Open("list.na");
    gFakes.list = HandleOf(opening_.place.file.fd());
  }
}

TEST_F(Win32FilesTest, AReplacementWindowsRefusesFallsBackToTheCopyInPlace) {
  const struct {
    const char* what;
    BOOL (*replace)(const wchar_t* list, const wchar_t* fresh);
  } cases[] = {
      {"refused, both files as they were",
       [](const wchar_t*, const wchar_t*) -> BOOL {
         SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
         return FALSE;
       }},
      {"the list moved away, the new file left where it was",
       [](const wchar_t* list, const wchar_t*) -> BOOL {
         std::wstring aside = list;
         aside += L".aside";
         // Moves the list away and removes it, so the fallback finds no file under the list's name
         // and must still put the new one there.
         RealWin32Calls().moveFile(list, aside.c_str(), 0);
         DeleteFileW(aside.c_str());
         SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
         return FALSE;
       }},
  };
  for (const auto& c : cases) {
    // The fake for replaceFile cannot capture the case, so the case's function is passed through
    // this static pointer.
    static BOOL (*replace)(const wchar_t*, const wchar_t*);
    replace = c.replace;
    Write("list.na", "b y\r\na x\r\n");
    ListOpening opening = Open("list.na");
    ASSERT_EQ(opening.refusal, ListRefusal::kNone);
    {
      // Ends with the scope, before the results are read.
      Win32CallOverride restore;
      win.replaceFile = [](const wchar_t* list, const wchar_t* fresh, const wchar_t*, DWORD, void*,
                           void*) -> BOOL { return replace(list, fresh); };
      FileReplacement replacement(opening.place, workDir_.fd());
      replacement.file().WriteAll("a x\r\nb y\r\n", 10);
      BreakHold breaks;
      // The caller sees an ordinary success and need not know which way was taken.
      EXPECT_EQ(replacement.Commit(breaks), CommitOutcome::kReplaced) << c.what;
    }
    opening = ListOpening();
    EXPECT_EQ(Read("list.na"), "a x\r\nb y\r\n") << c.what;
    EXPECT_EQ(Names(), (std::set<std::string>{"list.na"})) << c.what;
  }
}

TEST_F(Win32FilesTest, EveryObstacleToARenameLeadsToACopyInPlace) {
  const struct {
    const char* what;
    void (*obstruct)();
  } cases[] = {
      {"a directory that refuses new names",
       [] {
         win.createFile = [](const wchar_t* path, DWORD access, DWORD share,
                             SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                             HANDLE model) -> HANDLE {
           // Refuses new files beside the list alone. Those in the working directory can still be
           // made, which is where the new list has to go instead.
           if (disposition == CREATE_NEW && std::wcsstr(path, L"\\lists\\.vukro-") != nullptr) {
             SetLastError(ERROR_ACCESS_DENIED);
             return INVALID_HANDLE_VALUE;
           }
           return RealWin32Calls().createFile(path, access, share, security, disposition, flags,
                                              model);
         };
       }},
      {"an attribute the new file cannot take",
       [] {
         win.setFileInformation = [](HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, void* data,
                                     DWORD size) -> BOOL {
           // The list's own handle is let through, so the run can set its attributes but cannot
           // give them to a new file.
           if (kind == FileBasicInfo && handle != gFakes.list) {
             SetLastError(ERROR_ACCESS_DENIED);
             return FALSE;
           }
           return RealWin32Calls().setFileInformation(handle, kind, data, size);
         };
       }},
      {"a replacement Windows refuses",
       [] {
         win.replaceFile = [](const wchar_t*, const wchar_t*, const wchar_t*, DWORD, void*,
                              void*) -> BOOL {
           SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
           return FALSE;
         };
       }},
  };
  MakeDirectory("lists");
  for (const auto& c : cases) {
    Write("lists/list.na", "b y\r\na x\r\n");
    ASSERT_TRUE(SetFileAttributesW(WidePath("lists/list.na").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ListOpening opening = Open("lists/list.na");
    ASSERT_EQ(opening.refusal, ListRefusal::kNone) << c.what;
    const std::optional<FileId> list = IdOf(opening.place.file);
    gFakes.list = HandleOf(opening.place.file.fd());
    {
      Win32CallOverride restore;
      // Called after the override is in place, so the entries it changes are put back at the end
      // of the scope.
      c.obstruct();
      FileReplacement replacement(opening.place, workDir_.fd());
      replacement.file().WriteAll("a x\r\nb y\r\n", 10);
      BreakHold breaks;
      EXPECT_EQ(replacement.Commit(breaks), CommitOutcome::kReplaced) << c.what;
    }
    opening = ListOpening();
    // The list is the same file, with the new content and its attributes.
    EXPECT_EQ(IdOf(Open("lists/list.na").place.file), list) << c.what;
    EXPECT_EQ(Read("lists/list.na"), "a x\r\nb y\r\n") << c.what;
    EXPECT_NE(GetFileAttributesW(WidePath("lists/list.na").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u)
        << c.what;
    // Nothing is left beside the list or in the working directory, wherever the new file was first
    // made.
    EXPECT_EQ(Names("lists"), (std::set<std::string>{"list.na"})) << c.what;
    EXPECT_EQ(Names(), (std::set<std::string>{"lists"})) << c.what;
  }
}

TEST_F(Win32FilesTest, AFailedFlushBeforeTheReplacementLeavesTheListAndNoNewFile) {
  for (const bool inPlace : {false, true}) {
    Write("list.na", "b y\r\na x\r\n");
    std::set<std::string> names = {"list.na"};
    if (inPlace) {
      Link("list.na", "alias.na");
      names.insert("alias.na");
    }
    ListOpening opening = Open("list.na");
    ASSERT_EQ(opening.refusal, ListRefusal::kNone);
    {
      Win32CallOverride restore;
      win.flushFileBuffers = [](HANDLE handle) -> BOOL {
        // Goes by the beginning of the new file's name, so the flush that fails is that of the new
        // content, before the list is touched.
        if (!BaseNameOf(handle).starts_with(L".vukro-")) {
          return RealWin32Calls().flushFileBuffers(handle);
        }
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
      };
      FileReplacement replacement(opening.place, workDir_.fd());
      replacement.file().WriteAll("a x\r\nb y\r\n", 10);
      BreakHold breaks;
      try {
        replacement.Commit(breaks);
        ADD_FAILURE() << "the failure went unnoticed; in place: " << inPlace;
      } catch (const IoError& error) {
        // This comes before either way of replacing, so the error and the untouched list are the
        // same with and without a second name.
        EXPECT_EQ(error.number(), kGeneralFailure);
        EXPECT_EQ(error.apiCode(), ERROR_IO_DEVICE);
      }
    }
    opening = ListOpening();
    EXPECT_EQ(Read("list.na"), "b y\r\na x\r\n") << "in place: " << inPlace;
    EXPECT_EQ(Names(), names) << "in place: " << inPlace;
  }
}

/// The list's directory and how many more times another program replaces
/// the list, for the faked calls.
std::wstring gListDirectory;
int gReplacements = 0;

/// Another program saves a new list in the list's place, as editors do: the
/// old one moved aside, a new file renamed to its name.
void ReplaceList() {
  // With none left the faked calls let the list be, so a run that tries again can succeed.
  if (gReplacements == 0) return;
  // Counted down before the content is written, so the last replacement reads "neu 0" whatever
  // their number.
  --gReplacements;
  const std::wstring list = gListDirectory + L"\\list.na";
  const std::wstring saved = gListDirectory + L"\\saved";
  {
    // The inner scope closes the stream before the file is renamed.
    std::ofstream out(fs::path(saved), std::ios::binary);
    out << "neu " << gReplacements << "\r\n";
  }
  ASSERT_TRUE(
      MoveFileExW(list.c_str(), (gListDirectory + L"\\old").c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(MoveFileExW(saved.c_str(), list.c_str(), 0));
}

TEST_F(Win32FilesTest, AListReplacedMeanwhileIsOpenedAnewAndOneThatKeepsChangingIsRefused) {
  gListDirectory = WidePath("");
  // A path made from an empty name ends in a backslash, and ReplaceList adds its own.
  if (gListDirectory.ends_with(L'\\')) gListDirectory.pop_back();
  for (const auto& c : testing::kReplacedListCases) {
    Write("list.na", "alt\r\n");
    gReplacements = c.replacements;
    Win32CallOverride restore;
    if (c.atTheLock) {
      win.lockFileEx = [](HANDLE handle, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                          OVERLAPPED* at) -> BOOL {
        // The list is open by now but not yet locked, so the lock falls on a file that no longer
        // has the name.
        ReplaceList();
        return RealWin32Calls().lockFileEx(handle, flags, reserved, low, high, at);
      };
    } else {
      // The walk opens the list through the handle it looked at it with.
      win.reOpenFile = [](HANDLE handle, DWORD access, DWORD share, DWORD flags) -> HANDLE {
        // The access picks out the opening for reading and writing, so the replacement does not
        // happen at other openings of the same file.
        if (BaseNameOf(handle) == L"list.na" && access == (GENERIC_READ | GENERIC_WRITE)) {
          ReplaceList();
        }
        return RealWin32Calls().reOpenFile(handle, access, share, flags);
      };
    }
    ListOpening opening = Open("list.na");
    EXPECT_EQ(opening.refusal, c.refusal) << c.what;
    // Every replacement was used up, so the run really met each one and did not stop early.
    EXPECT_EQ(gReplacements, 0) << c.what;
    if (opening.refusal != ListRefusal::kNone) continue;
    // The list the run holds is the one the name leads to now.
    char held[16] = {};
    // "neu 0\r\n" is 7 bytes. The buffer was filled with zeros and is larger, so it also ends as a
    // string.
    EXPECT_EQ(opening.place.file.ReadAt(held, sizeof held, 0), 7u) << c.what;
    EXPECT_EQ(std::string(held), "neu 0\r\n") << c.what;
    EXPECT_TRUE(StillAsRead(opening.place)) << c.what;
  }
}

TEST(HeldBreaks, ABreakHeldMeanwhileIsDroppedOnceTheFailureIsReported) {
  HoldBreaks();
  // Atomic because the handler's thread writes it while this one goes on.
  std::atomic<BOOL> handled{FALSE};
  // As Windows calls the handler: on a thread of its own. Were the break
  // not dropped, it would end this test program.
  std::thread console([&] { handled = OnConsoleControl(CTRL_C_EVENT); });
  while (!BreakWaiting()) Sleep(1);
  DiscardHeldBreaks();
  // Returns once the handler has, so `handled` is final when it is checked.
  console.join();
  // The handler reports the break as dealt with, so Windows takes no further action.
  EXPECT_TRUE(handled);
  EXPECT_FALSE(BreakWaiting());
}

// The suffix DeathTest makes GoogleTest run this suite ahead of the others, before they start
// threads of their own.
TEST(HeldBreaksDeathTest, ABreakHeldMeanwhileEndsTheRunOnceTheHoldEnds) {
  // The statement runs in a child process, as it is meant to end the program. Exit code 255 tells
  // the end by the break from the plain exit with 0.
  EXPECT_EXIT(
      {
        HoldBreaks();
        std::thread([] { OnConsoleControl(CTRL_C_EVENT); }).detach();
        while (!BreakWaiting()) Sleep(1);
        ReleaseBreaks();
        std::exit(0);  // not reached: the break ends the program first
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace vukro
