/*
 * Turns a permission error on a device path into advice for the user. DeviceAccessAdvice reads the
 * path's mode and ownership, builds one shared description of it, and then picks the first case
 * that fits: the group bits grant too little, the process already holds the group, the account has
 * the group but the process does not, or neither has it. The order matters, because each later
 * message relies on the earlier cases being ruled out. The helpers look up names and group
 * membership in the system's account databases.
 */
#include "platform/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace win {

namespace {

// crw-rw---- as ls shows it.
std::string ModeText(mode_t mode) {
    std::string text = S_ISCHR(mode) ? "c" : S_ISBLK(mode) ? "b" : S_ISDIR(mode) ? "d" : "-";
    constexpr std::string_view kBits = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        // The mask starts at the owner's read bit and moves right one bit per letter, so mode 0660
        // gives rw-rw----.
        text += (mode & (0400 >> i)) != 0 ? kBits[i] : '-';
    }
    return text;
}

// Returns a copy, because getpwuid's record may be overwritten by the next lookup; an id without
// an account is shown as its number.
std::string UserName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) {
        return pw->pw_name;
    }
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    if (const group* gr = ::getgrgid(gid)) {
        return gr->gr_name;
    }
    return std::to_string(gid);
}

// Whether this process holds gid now (effective or supplementary).
bool ProcessHasGroup(gid_t gid) {
    // Checked apart from the list below, since getgroups need not include the effective group.
    if (::getegid() == gid) {
        return true;
    }
    // A size of zero asks only for the number of groups, which then sizes the buffer.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

// Whether the user's account lists gid: its primary group or a member entry.
bool AccountHasGroup(uid_t uid, gid_t gid) {
    const passwd* pw = ::getpwuid(uid);
    if (pw == nullptr) {
        return false;
    }
    if (pw->pw_gid == gid) {
        return true;
    }
    // Members are listed by name, not by uid. The primary group was tested above because the
    // member list usually leaves it out.
    const std::string name = pw->pw_name;
    if (const group* gr = ::getgrgid(gid)) {
        for (char** member = gr->gr_mem; member != nullptr && *member != nullptr; ++member) {
            if (name == *member) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::string DeviceAccessAdvice(const std::string& path, int error) {
    if (error != EACCES && error != EPERM) {
        return {};
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return "Permission denied: " + path + ".";
    }
    const uid_t uid = ::geteuid();
    const std::string user = UserName(uid);
    const std::string group = GroupName(st.st_gid);
    const std::string facts = path + " (" + ModeText(st.st_mode) + ", owner " +
                              UserName(st.st_uid) + ", group " + group + ")";
    // Both bits are needed, so a mode such as 0640 counts as closed to the group.
    const bool groupMayUse = (st.st_mode & S_IRGRP) != 0 && (st.st_mode & S_IWGRP) != 0;
    if (!groupMayUse) {
        return "Permission denied: " + facts + " may be opened by its owner only.\n" +
               "An administrator can give group " + group +
               " read and write access to it (a udev rule); joining that group then takes "
               "effect at a new login.";
    }
    // Joining the group cannot help a process that already holds it, so this message gives the
    // facts and no steps.
    if (ProcessHasGroup(st.st_gid)) {
        return "Permission denied: " + facts + ", although user " + user + " is in group " +
               group + ".";
    }
    // This asks the account database, while the check above asked the running process. A yes here
    // after a no there means the process still carries its older group list.
    if (AccountHasGroup(uid, st.st_gid)) {
        return "Permission denied: " + facts + ": user " + user + " was added to group " +
               group + " after this login began.\n" +
               "Log out and log in again: a new group takes effect only at a new login.";
    }
    return "Permission denied: " + facts + ": only group " + group +
           " may use it, and user " + user + " is not in it.\n" +
           "Ask an administrator to add you (sudo usermod -aG " + group + " " + user +
           "), then log out and log in again: a new group takes effect only at a new login.";
}

} // namespace win
