#include "phaseshift/compute.hpp"

#include "phaseshift/model.hpp"
#include "phaseshift/overlapped.hpp"

namespace phaseshift {

Tables compute(const Settings& s) {
    return s.potential == Settings::Kind::overlapped ? compute_overlapped(s) : compute_model(s);
}

}  // namespace phaseshift
