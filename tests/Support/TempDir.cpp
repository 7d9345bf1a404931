/*
 * Constructors set up temporary folders and destructors undo that, though only TempDir deletes its
 * folder.
 */
#include "Support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("could not make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Keeps filesystem errors from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedTemporaryDirectory::ScopedTemporaryDirectory(const std::filesystem::path& folder)
{
    // An unset TMPDIR leaves previous_ empty, so the destructor unsets it again.
    if (const char* previous = std::getenv("TMPDIR"))
        previous_ = previous;
    std::filesystem::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
}

ScopedTemporaryDirectory::~ScopedTemporaryDirectory()
{
    if (previous_)
        ::setenv("TMPDIR", previous_->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace velmora::test
