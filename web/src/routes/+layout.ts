// Every route is written out as a page shell without rendered content; routing and rendering
// run in the web view, so any address the program answers with the shell finds its route
// (or the not-found page).
export const prerender = true;
export const ssr = false;
