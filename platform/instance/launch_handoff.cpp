#include "platform/instance/launch_handoff.h"

namespace zarvel::platform {

InstanceStart::InstanceStart(ClaimResult& claim)
{
    for (const Url& url : claim.urls)
        files_.push_back(url.path().c_str());
    start_.lockFd = -1;
    start_.listenFd = -1;
    start_.socketPath = "";
    if (claim.claim) {
        start_.lockFd = claim.claim->lockFd();
        start_.listenFd = claim.claim->listenFd();
        start_.socketPath = claim.claim->socketPath().c_str();
        claim.claim->release();
    }
    start_.files = files_.data();
    start_.fileCount = files_.size();
}

ClaimResult claimFromStart(const ZarvelInstanceStart& start)
{
    ClaimResult claim;
    for (size_t i = 0; i < start.fileCount; ++i)
        claim.urls.emplace_back(std::string(start.files[i]));
    if (start.listenFd >= 0) {
        claim.outcome = ClaimResult::Outcome::Instance;
        claim.claim = std::make_unique<InstanceClaim>(start.lockFd, start.listenFd, start.socketPath);
    }
    return claim;
}

} // namespace zarvel::platform
