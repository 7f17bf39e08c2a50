// The lab's core (lab/core, lab/plan, lab/run) is built without CLI11 and
// nlohmann-json, which only its application part uses: this folder comes
// first on the core's include path, so that an include of either fails.
#error "the lab's core does not use CLI11 or nlohmann-json: include this from lab/output or lab/app"
