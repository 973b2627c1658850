// Small file operations of the commands: the current folder and a private scratch folder.
#pragma once

#include <string>

// The process's current folder as an absolute path ("." when it cannot be read).
std::string CurrentFolder();

// Why a document file named on the command line cannot be opened, in one sentence with the
// system's words, or "" when it can: a file (not a folder) open for reading. Nothing is read.
std::string DocumentOpenFailure(const std::string& file);

// A folder of our own under $TMPDIR (or /tmp), mode 0700, removed with whatever it holds when the
// object goes. Files made there can never hit a file of the user's.
class CScratchFolder {
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
