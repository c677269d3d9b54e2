/* Our own stand-in for the General Polygon Clipper's tristrip conversion: the records
 * of its published interface and the three operations the engine uses. The filled area
 * follows the even-odd rule over all contours (hole flags are not needed for that);
 * strips cover it exactly, each strip's consecutive vertex triples being triangles. */
#ifndef QEL_PLATFORM_GPC_H
#define QEL_PLATFORM_GPC_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  double x;
  double y;
} gpc_vertex;

typedef struct {
  int num_vertices;
  gpc_vertex* vertex;
} gpc_vertex_list;

typedef struct {
  int num_contours;
  int* hole;
  gpc_vertex_list* contour;
} gpc_polygon;

typedef struct {
  int num_strips;
  gpc_vertex_list* strip;
} gpc_tristrip;

/* Fills tristrip (malloc'd arrays) with strips covering the polygon's filled area.
 * Contours with non-finite coordinates are ignored. */
void gpc_polygon_to_tristrip(gpc_polygon* polygon, gpc_tristrip* tristrip);
/* Free every array the record holds (null arrays are skipped) and zero the record. */
void gpc_free_polygon(gpc_polygon* polygon);
void gpc_free_tristrip(gpc_tristrip* tristrip);

#ifdef __cplusplus
}
#endif

#endif
