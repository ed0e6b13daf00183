#pragma once

// The program's version text, "1.1.33"; static storage, never null.
const char* getProjectVersion();
