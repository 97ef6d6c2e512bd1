// The metadata of the engine, as one include: the object model
// (zntconfigobject.h), the catalog's kinds (zntcatalogobject.h), the
// container file and its manager (zntconfigobjectmgr.h), and the two files
// built on it, the configuration (zntconfigmgr.h) and a database's catalog
// (zntcatalogmgr.h). The configuration (users, roles, databases and the
// lesser engine-wide kinds) and each database's catalog (schemas, tables,
// columns, indexes, constraints, triggers ...) are trees of TZNTConfigObject
// kept in owning, ordered collections, serialised into one container file
// each. TZNTConfigManager and TZNTCatalogManager own one tree each and keep
// it in step with its file.
#pragma once

#include "catalog/zntcatalogmgr.h"
#include "catalog/zntcatalogobject.h"
#include "catalog/zntconfigmgr.h"
#include "catalog/zntconfigobject.h"
#include "catalog/zntconfigobjectmgr.h"
