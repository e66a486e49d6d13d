// The resize borders of a window that draws its own frame: thin strips along the edges and
// larger squares at the corners, lying over the web view, that show the resize cursors and
// hand a press to the window manager's resize drag. They take the pointer before the page
// does, so the page knows nothing of them, and they leave while the window is maximised.

#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

namespace {

// Thin enough that the page's own controls at its edges (the close button in its corner)
// keep nearly all of their area.
constexpr int edge_size = 6;
constexpr int corner_size = 12;

struct Border {
  GdkWindowEdge edge;
  const char* cursor;
  GtkAlign halign, valign;
  int width, height; // -1 along the edge it spans
};

// The corners come last: they lie over the ends of the edges.
constexpr Border borders[] = {
    {GDK_WINDOW_EDGE_NORTH, "n-resize", GTK_ALIGN_FILL, GTK_ALIGN_START, -1, edge_size},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize", GTK_ALIGN_FILL, GTK_ALIGN_END, -1, edge_size},
    {GDK_WINDOW_EDGE_WEST, "w-resize", GTK_ALIGN_START, GTK_ALIGN_FILL, edge_size, -1},
    {GDK_WINDOW_EDGE_EAST, "e-resize", GTK_ALIGN_END, GTK_ALIGN_FILL, edge_size, -1},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", GTK_ALIGN_START, GTK_ALIGN_START, corner_size, corner_size},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", GTK_ALIGN_END, GTK_ALIGN_START, corner_size, corner_size},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", GTK_ALIGN_START, GTK_ALIGN_END, corner_size, corner_size},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize", GTK_ALIGN_END, GTK_ALIGN_END, corner_size, corner_size},
};

gboolean on_border_press(GtkWidget* box, GdkEventButton* event, gpointer edge) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(box)), GdkWindowEdge(GPOINTER_TO_INT(edge)),
                               int(event->button), int(event->x_root), int(event->y_root), event->time);
  return TRUE;
}

// The box takes its events through an input-only window of its own, made when it is realised;
// the cursor is that window's.
void on_border_realized(GtkWidget* box, gpointer cursor_name) {
  GdkWindow* parent = gtk_widget_get_window(box);
  for (GList* it = gdk_window_peek_children(parent); it; it = it->next) {
    auto* child = GDK_WINDOW(it->data);
    gpointer owner = nullptr;
    gdk_window_get_user_data(child, &owner);
    if (owner != box) continue;
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(child), static_cast<const char*>(cursor_name));
    gdk_window_set_cursor(child, cursor);
    if (cursor) g_object_unref(cursor);
  }
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  const auto fills = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
  const bool free = !(event->new_window_state & fills);
  for (GtkWidget* border : static_cast<WebWindow*>(data)->resize_borders)
    gtk_widget_set_visible(border, free);
  return FALSE;
}

} // namespace

GtkWidget* with_resize_borders(WebWindow& win, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (const Border& border : borders) {
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_halign(box, border.halign);
    gtk_widget_set_valign(box, border.valign);
    gtk_widget_set_size_request(box, border.width, border.height);
    g_signal_connect(box, "button-press-event", G_CALLBACK(on_border_press),
                     GINT_TO_POINTER(int(border.edge)));
    g_signal_connect_after(box, "realize", G_CALLBACK(on_border_realized), const_cast<char*>(border.cursor));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    win.resize_borders.push_back(box);
  }
  g_signal_connect(win.window, "window-state-event", G_CALLBACK(on_window_state), &win);
  return overlay;
}

} // namespace kv::shell::gtk
