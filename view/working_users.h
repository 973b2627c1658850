// Which running copies of the program use a folder's working picture. Each holds a shared advisory
// lock (flock) on the folder itself while the folder is its current one; the last to leave a folder
// deletes the picture there, so that a second copy ending in the same folder (or a print run)
// never takes the picture away from one that still shows it.
#pragma once

#include <sys/types.h>

class CWorkingFolderUsers {
public:
    CWorkingFolderUsers() = default;
    ~CWorkingFolderUsers();
    CWorkingFolderUsers(const CWorkingFolderUsers&) = delete;
    CWorkingFolderUsers& operator=(const CWorkingFolderUsers&) = delete;

    // Joins the users of the current folder (waits a moment for one that is just deleting there).
    void Join();
    // After the current folder changed (a save into another folder): leaves the users of the old
    // folder and joins those of the new one. Nothing happens when it is the same folder.
    void Follow();
    // Deletes `file` in the current folder when no other copy of the program uses that folder;
    // true when it was the last user. The folder is left either way.
    bool DeleteIfLast(const char* file);

private:
    int m_fd = -1;  // the folder, opened read-only, holding our lock
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

// The program's one record of the folder it works in.
CWorkingFolderUsers& WorkingFolderUsers();
