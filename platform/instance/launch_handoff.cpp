/*
 * Carries a claim across the plain C boundary: the constructor flattens it into C strings and bare
 * descriptors, and claimFromStart builds a new claim from them. Names taken from the claim are
 * pointers into its own strings, so it must stay alive and unchanged until they are copied. An
 * empty path marks a location that is no local file.
 */
#include "platform/instance/launch_handoff.h"

namespace zarvel::platform {

InstanceStart::InstanceStart(ClaimResult& claim)
{
    for (size_t i = 0; i < claim.urls.size(); ++i) {
        // A location that is no local file goes by its name, and fails.
        files_.push_back(claim.urls[i].namesNoLocalFile() ? "" : claim.urls[i].path().c_str());
        names_.push_back(i < claim.names.size() ? claim.names[i].c_str() : claim.urls[i].name().c_str());
    }
    start_.lockFd = -1;
    start_.listenFd = -1;
    start_.socketPath = "";
    if (claim.claim) {
        start_.lockFd = claim.claim->lockFd();
        start_.listenFd = claim.claim->listenFd();
        start_.socketPath = claim.claim->socketPath().c_str();
        claim.claim->release();
    }
    // Taken only once both vectors are full, since a push_back may move their arrays.
    start_.files = files_.data();
    start_.names = names_.data();
    start_.fileCount = files_.size();
    start_.failedElsewhere = claim.failedElsewhere ? 1 : 0;
}

ClaimResult claimFromStart(const ZarvelInstanceStart& start)
{
    ClaimResult claim;
    for (size_t i = 0; i < start.fileCount; ++i) {
        const std::string path = start.files[i];
        claim.names.emplace_back(start.names[i]);
        claim.urls.push_back(path.empty() ? Url::elsewhere(claim.names.back()) : Url(path));
    }
    claim.failedElsewhere = start.failedElsewhere != 0;
    // At -1 no claim object is made and the outcome keeps its default.
    if (start.listenFd >= 0) {
        claim.outcome = ClaimResult::Outcome::Instance;
        claim.claim = std::make_unique<InstanceClaim>(start.lockFd, start.listenFd, start.socketPath);
    }
    return claim;
}

} // namespace zarvel::platform
