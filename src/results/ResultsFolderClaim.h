#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace tarnscope {

// Where a program may keep its results.
struct ResultsPlaces {
    std::string documentsFolder; // the usual place: <documents>/Velmora/
    std::string fallbackFolder; // used when no folder can be made under the documents folder
};

// The results folder one program works in, held with a lock for as long as the
// program uses it, so two programs at once (two windows, the window and the
// command-line tool, two factory-line runs) never empty or mix each other's
// results. The first free folder of <documents>/Velmora/, Velmora-2/, …
// Velmora-9/ is taken; a folder is free when no running program holds it and it
// holds no results kept by an interrupted program. A folder that cannot be made
// or is a symbolic link is passed over, and when none under the documents folder
// can be had, the same names under the fallback folder and finally a private
// temporary folder are tried.
class ResultsFolderClaim {
public:
    // Asked, at the first claim only, about a free folder that holds kept
    // results: true when they have been dealt with (saved or given up) and the
    // folder may be used. Later claims pass such folders over.
    using KeptResultsHandler = std::function<bool(const std::string& folder)>;

    explicit ResultsFolderClaim(ResultsPlaces places, KeptResultsHandler keptResults = {});
    ~ResultsFolderClaim();
    ResultsFolderClaim(const ResultsFolderClaim&) = delete;
    ResultsFolderClaim& operator=(const ResultsFolderClaim&) = delete;

    // The folder, ending with "/", claimed on first use. Once the folder has been
    // removed (the clean-up after a save does that) a folder is claimed anew,
    // which may then be another one.
    std::string Path();
    // Why the results are not kept in the usual folder, said once: the text for
    // the user the first time the folder is not the usual one, else empty.
    std::string TakeNotice();
    // Lets the folder go; the next Path() claims one again.
    void Release();
    // Whether a folder is claimed and still there.
    bool Held() const;

private:
    enum class Attempt { Claimed, Taken, Unusable, Unmakeable };
    void Claim();
    Attempt TryClaim(const std::string& folder, std::string& reason);

    ResultsPlaces m_places;
    KeptResultsHandler m_keptResults;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::string m_path;
    std::string m_notice;
    bool m_noticeGiven = false;
};

} // namespace tarnscope
